// The rows of the preview pane's list: a conversation (its "Messages" line and one speech
// bubble per record) or a contact card (its title, the name and one row per filled value).
// One small struct per row and no widget: a conversation of any length opens at once, and
// CPreviewItemDelegate paints only the rows on the screen.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

#include "core/records.h"

namespace salvora::ui {

class CPreviewListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class RowKind : int {
    kConversationHeader = 0,  // "---- Messages ----"
    kBubble = 1,              // one message
    kContactTitle = 2,        // "---- Contact ----"
    kContactName = 3,         // the person's name
    kContactField = 4,        // a caption and its value
  };

  // Data roles besides Qt::DisplayRole (the whole row as one text, for screen readers).
  enum Role : int {
    KindRole = Qt::UserRole + 1,  // RowKind as int
    HeaderRole,                   // bubble: "<date> <sender>:"; contact field: the caption
    TextRole,                     // bubble: the message; contact rows: the value or name
    FromMeRole,                   // bubble: sent by the phone's owner
    DeletedRole,                  // the record was deleted
    FieldNameRole,                // contact field: the control name of its value ("TxtPhone")
    AttachmentsRole,  // bubble: QStringList, one line per attachment as shown (Attachment::Label)
    PicturesRole,     // bubble: QStringList, the files of the attachments shown as pictures
  };

  // One file sent with a message, as its bubble shows it: a picture with its file on disk
  // as a thumbnail, anything else (and a picture the backup does not hold) as a line with
  // its name.
  struct Attachment {
    QString name;          // never empty: the record's name, else the stored path's last part
    QString path;          // the content on disk; empty when the backup does not hold the file
    bool picture = false;  // shown as a thumbnail: a picture type and `path` not empty

    // "name", or "name (not in the backup)" when there is no file.
    [[nodiscard]] QString Label() const;
  };

  struct Row {
    RowKind kind = RowKind::kBubble;
    bool fromMe = false;
    bool deleted = false;
    QString header;
    QString text;
    QString fieldName;
    std::vector<Attachment> attachments;  // bubble: in the order they were sent
  };

  explicit CPreviewListModel(QObject* parent = nullptr);

  // Replaces the rows with a conversation: the "Messages" line, then one bubble per record
  // in list order. A bubble's header is "<date> Me:" for a sent record, else "<date>
  // <sender>:" with the sender's address-book name, or the address when there is none (in a
  // group chat the message's own sender, PartyOf, not the conversation).
  void SetConversation(const MessageList& messages);
  // Each attachment of a record follows its text in the bubble. For a record with
  // attachments the text shown drops the object-replacement marks (U+FFFC) that hold their
  // places, and is empty when all that is left only names the attachments (", " between).
  // The same for WhatsApp: the sender is `senderName`, or `pushName` when that is empty.
  void SetConversation(const ChatList& messages);
  // Replaces the rows with a contact card: title, name, then phone, e-mail, URL and company
  // rows for the values that are not empty. Captions come from the current language.
  void SetContact(const ContactRecord& contact);
  // Empties the list.
  void Clear();

  // The contact card again with the current language's captions (nothing when no card is
  // shown).
  void RetranslateContact();

  [[nodiscard]] const Row& RowAt(int row) const { return rows_[static_cast<size_t>(row)]; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The texts of the list's fixed lines.
  static QString ConversationHeaderText();
  static QString ContactTitleText();
  // What a line says of an attachment the backup does not hold: " (not in the backup)".
  static QString NotInBackupText();
  // Whether an attachment of this MIME type or file name is shown as a picture (when its file
  // is there): "image/..." types, and by name JPEG, PNG, GIF, HEIC and HEIF.
  [[nodiscard]] static bool IsPictureType(const QString& mimeType, const QString& name);

 private:
  template <class Record>
  void SetConversationRows(const std::vector<Record>& records);

  std::vector<Row> rows_;
  bool has_contact_ = false;
  ContactRecord contact_;
};

}  // namespace salvora::ui
