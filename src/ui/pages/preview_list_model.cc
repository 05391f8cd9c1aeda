/*
 * Turns the records of one conversation or one contact into a flat list of Row structs and hands
 * them to Qt views through roles. Each Set call rebuilds the whole list between beginResetModel
 * and endResetModel, so views and the delegate see one reset instead of row-by-row changes. A
 * bubble's header, text and attachment list are all worked out when the row is built, and data()
 * only reads them. The last contact shown is kept so that RetranslateContact can rebuild its card
 * with new captions.
 */
#include "ui/pages/preview_list_model.h"

#include <QStringList>

#include "ui/language_apply.h"
#include "ui/qt_text.h"

namespace salvora::ui {
namespace {

// The language section that holds the contact card's captions.
constexpr const char* kSection = "PreviewProcessWnd";

// In a group chat a received bubble names its sender, not the conversation.
QString Sender(const MessageRecord& record) {
  // Uses the party's name, or its address when the name is empty.
  const MessageParty party = PartyOf(record);
  return party.name.empty() ? ToQString(party.address) : ToQString(party.name);
}

// Uses senderName, or pushName when senderName is empty.
QString Sender(const ChatRecord& record) {
  return record.senderName.empty() ? ToQString(record.pushName) : ToQString(record.senderName);
}

std::vector<CPreviewListModel::Attachment> Attachments(
    const std::vector<MessageAttachment>& attachments) {
  std::vector<CPreviewListModel::Attachment> out;
  out.reserve(attachments.size());
  // Builds one shown attachment per record attachment, in the same order. Example: no name and
  // storedPath "x/y/IMG.jpg" gives "IMG.jpg". A storedPath with no '/' gives lastIndexOf -1, so
  // the whole path is kept.
  for (const MessageAttachment& attachment : attachments) {
    CPreviewListModel::Attachment shown;
    shown.name = ToQString(attachment.name);
    if (shown.name.isEmpty()) {
      const QString stored = QString::fromUtf8(attachment.storedPath);
      shown.name = stored.mid(stored.lastIndexOf(QLatin1Char('/')) + 1);
    }
    // Guarantees the header's rule that a name is never empty.
    if (shown.name.isEmpty()) shown.name = QStringLiteral("attachment");
    shown.path = attachment.path.empty() ? QString() : PathToQString(attachment.path);
    // A picture needs a file on disk. Without a path it is shown as a named line, even for an
    // image type.
    shown.picture = !shown.path.isEmpty() &&
                    CPreviewListModel::IsPictureType(ToQString(attachment.mimeType), shown.name);
    out.push_back(std::move(shown));
  }
  return out;
}

// A message's text as its bubble shows it: without the marks that hold an attachment's place,
// and empty when it only names the attachments (a message sent without text), since the
// bubble shows them anyway.
QString BubbleText(const std::u16string& text,
                   const std::vector<CPreviewListModel::Attachment>& attachments) {
  QString out = ToQString(text);
  // Without attachments the text is kept exactly as recorded, marks included.
  if (attachments.empty()) return out;
  out.remove(QChar(QChar::ObjectReplacementCharacter));
  QStringList names;
  for (const CPreviewListModel::Attachment& attachment : attachments) names << attachment.name;
  // Example: attachments "a.jpg" and "b.png" with text "a.jpg, b.png" give an empty text. A text
  // made only of U+FFFC marks and spaces is also empty after the removal.
  if (out.trimmed().isEmpty() || out == names.join(QStringLiteral(", "))) return {};
  return out;
}

// Falls back to the built-in English caption when the current language gives an empty text.
QString Caption(const char* key, const char* fallback) {
  const QString text = LanguageText(kSection, key);
  return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

}  // namespace

CPreviewListModel::CPreviewListModel(QObject* parent) : QAbstractListModel(parent) {}

QString CPreviewListModel::ConversationHeaderText() {
  return QStringLiteral("-------------------- Messages --------------------");
}

QString CPreviewListModel::NotInBackupText() { return QStringLiteral(" (not in the backup)"); }

QString CPreviewListModel::Attachment::Label() const {
  return path.isEmpty() ? name + NotInBackupText() : name;
}

bool CPreviewListModel::IsPictureType(const QString& mimeType, const QString& name) {
  if (mimeType.startsWith(QLatin1String("image/"), Qt::CaseInsensitive)) return true;
  // Without a '.', lastIndexOf is -1 and mid(0) is the whole name. The check below rejects that
  // case, so "jpg" with no dot is not a picture.
  const QString extension = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
  static const QLatin1String kPictures[] = {QLatin1String("jpg"),  QLatin1String("jpeg"),
                                            QLatin1String("png"),  QLatin1String("gif"),
                                            QLatin1String("heic"), QLatin1String("heif")};
  if (!name.contains(QLatin1Char('.'))) return false;
  for (const QLatin1String& known : kPictures) {
    if (extension == known) return true;
  }
  return false;
}

QString CPreviewListModel::ContactTitleText() {
  return QStringLiteral("---------------------- Contact ----------------------");
}

template <class Record>
void CPreviewListModel::SetConversationRows(const std::vector<Record>& records) {
  // Clearing has_contact_ makes RetranslateContact do nothing while a conversation is shown.
  beginResetModel();
  has_contact_ = false;
  rows_.clear();
  // One more slot than the records, for the "Messages" line that is always row 0.
  rows_.reserve(records.size() + 1);
  Row header;
  header.kind = RowKind::kConversationHeader;
  header.text = ConversationHeaderText();
  rows_.push_back(std::move(header));
  for (const Record& record : records) {
    Row row;
    row.kind = RowKind::kBubble;
    row.fromMe = record.isFromMe != 0;
    row.deleted = record.isDeleted != 0;
    const QString date = ToQString(record.date);
    row.header = row.fromMe ? date + QStringLiteral(" Me:")
                            : date + QLatin1Char(' ') + Sender(record) + QLatin1Char(':');
    row.attachments = Attachments(record.attachments);
    row.text = BubbleText(record.text, row.attachments);
    rows_.push_back(std::move(row));
  }
  endResetModel();
}

void CPreviewListModel::SetConversation(const MessageList& messages) {
  SetConversationRows(messages);
}

void CPreviewListModel::SetConversation(const ChatList& messages) { SetConversationRows(messages); }

void CPreviewListModel::SetContact(const ContactRecord& contact) {
  beginResetModel();
  has_contact_ = true;
  // Kept for RetranslateContact, which rebuilds the card from this copy.
  contact_ = contact;
  rows_.clear();
  const bool deleted = contact.isDeleted != 0;
  Row title;
  title.kind = RowKind::kContactTitle;
  title.text = ContactTitleText();
  title.deleted = deleted;
  rows_.push_back(std::move(title));
  Row name;
  name.kind = RowKind::kContactName;
  name.text = ToQString(contact.name);
  name.deleted = deleted;
  name.fieldName = QStringLiteral("TxtUserName");
  rows_.push_back(std::move(name));
  // The address book gives no postal address or social profile, so those rows never show.
  struct Field {
    const char* caption_key;
    const char* fallback;
    const char* value_name;
    // Points into `contact` and is only read inside this call.
    const std::u16string* value;
  };
  const Field fields[] = {
      {"LblPhoneDesc", "Phone", "TxtPhone", &contact.phone},
      {"LblEmailDesc", "Email", "TxtEmail", &contact.email},
      {"LblUrlDesc", "Home Page", "TxtUrl", &contact.url},
      {"LblCompanyDesc", "Company", "TxtCompany", &contact.organization},
  };
  for (const Field& field : fields) {
    // Empty values get no row at all, so the number of rows varies from 2 up to 6.
    if (field.value->empty()) continue;
    Row row;
    row.kind = RowKind::kContactField;
    row.deleted = deleted;
    row.header = Caption(field.caption_key, field.fallback);
    row.text = ToQString(*field.value);
    row.fieldName = QString::fromLatin1(field.value_name);
    rows_.push_back(std::move(row));
  }
  endResetModel();
}

void CPreviewListModel::RetranslateContact() {
  // Only a card needs rebuilding. Conversation rows hold no translated captions.
  if (!has_contact_) return;
  // Works on a copy, so SetContact's argument is not the member that it assigns to.
  const ContactRecord contact = contact_;
  SetContact(contact);
}

void CPreviewListModel::Clear() {
  beginResetModel();
  rows_.clear();
  has_contact_ = false;
  endResetModel();
}

int CPreviewListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CPreviewListModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid indexes and out-of-range rows before RowAt, which does not check its bounds.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const Row& row = RowAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      if (row.kind == RowKind::kBubble) {
        // Example: header "<date> Me:", text "hi", a.jpg on disk and b.pdf not held gives "<date>
        // Me: hi Attachments: a.jpg, b.pdf (not in the backup)".
        QString all = row.header;
        if (!row.text.isEmpty()) all += QLatin1Char(' ') + row.text;
        if (!row.attachments.empty()) {
          all += QStringLiteral(" Attachments:");
          for (size_t i = 0; i < row.attachments.size(); ++i) {
            all +=
                (i == 0 ? QStringLiteral(" ") : QStringLiteral(", ")) + row.attachments[i].Label();
          }
        }
        return all;
      }
      if (row.kind == RowKind::kContactField) return row.header + QLatin1Char(' ') + row.text;
      return row.text;
    case KindRole:
      return static_cast<int>(row.kind);
    case HeaderRole:
      return row.header;
    case TextRole:
      return row.text;
    case FromMeRole:
      return row.fromMe;
    case DeletedRole:
      return row.deleted;
    case FieldNameRole:
      return row.fieldName;
    case AttachmentsRole: {
      QStringList labels;
      for (const Attachment& attachment : row.attachments) labels << attachment.Label();
      return labels;
    }
    case PicturesRole: {
      QStringList paths;
      for (const Attachment& attachment : row.attachments) {
        // Only attachments marked as pictures appear, in send order. Each of these has a non-empty
        // path.
        if (attachment.picture) paths << attachment.path;
      }
      return paths;
    }
    default:
      return {};
  }
}

Qt::ItemFlags CPreviewListModel::flags(const QModelIndex& index) const {
  // Rows are read, not chosen: enabled (so the keyboard can move through them), never
  // selectable.
  return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace salvora::ui
