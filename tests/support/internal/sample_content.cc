/*
 * Builds the deterministic content of a sample backup from SampleOptions. One Builder, seeded from
 * options.seed, fills a Content with message, contact, call, note and WhatsApp records, QQ and
 * WeChat chat stores, and a list of FileItems (folders, media, databases, links, filler files),
 * each stamped by an advancing clock. BuildContent runs the builder steps in a fixed order because
 * later steps read earlier results, and all steps draw from the same random stream. FileItem::size
 * and FileItem::Content report each item's bytes, producing filler text on demand. WriteDatabase
 * sends a database kind to its writer, and ReadWholeFile loads a file into a string.
 */
#include "support/internal/sample_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "support/sample_media.h"

namespace salvora::sample {
namespace {

// Unix time of the reference date that Apple stores count from. Subtracting it turns the
// Unix-based sample times into the seconds-since-reference values that the notes and WhatsApp
// records carry.
constexpr int64_t kAppleEpoch = 978307200;

// Names and texts with the characters readers get wrong: accents, other scripts, emoji
// (outside the BMP), apostrophes, markup, commas and line breaks.
constexpr const char* kFirstNames[] = {"Ann",     "Zoë",    "José", "Łukasz", "Åsa",   "Mei",
                                       "Дмитрий", "Fatima", "Noah", "Olivia", "Chloé", "Søren",
                                       "Nguyễn",  "Aiko",   "Liam", "Emma"};
// Sixteen entries, as kFirstNames has. Contacts index this list with (j / 3 + j) so that first and
// last names do not always pair the same way.
constexpr const char* kLastNames[] = {
    "Lee",   "Müller", "García", "Kowalski", "Öberg", "王",   "Иванова", "Al-Sayed",
    "Smith", "O'Neil", "Dubois", "Ødegaard", "Trần",  "Sato", "Brown",   "Rossi"};
// Shared by messages, note snippets, WhatsApp and the chat stores. Repeats across stores are
// expected; only the chat stores add a unique tag in front.
constexpr const char* kTexts[] = {
    "On my way!",
    "Running 10 min late 🚗",
    "Can you call me?",
    "Happy birthday 🎉🎂",
    "See you at <b>noon</b>",
    "5 < 7 & 8 > 3",
    "Ça va? Très bien 👍",
    "Заберу тебя в 7",
    "明天见",
    "OK",
    "Line one\nLine two",
    "\"quoted\" and 'single'",
    "Tab\tseparated",
    "شكرا لك",
    "👨‍👩‍👧‍👦 family dinner on Sunday",
    "Let's meet at the café, ok?",
    "<div>pasted</div><br>&amp; more",
    "Groceries: milk, eggs, bread",
};
// Note titles, picked at random through Pick and rng.
constexpr const char* kNoteTitles[] = {"Shopping list",  "Ideas 💡",       "Passwords? no!",
                                       "Recipe: crêpes", "Meeting notes", "Books to read",
                                       "Travel – Kyōto", "Todo"};
// Note bodies, stored as HTML with entities and tags that readers must decode or strip.
constexpr const char* kNoteBodies[] = {
    "<div>Milk</div><div>Eggs &amp; flour</div>",
    "First line<br>Second line",
    "Plain text without markup",
    "<div>Ask about &quot;the plan&quot;&nbsp;today</div>",
    "It&#39;s 3 &lt; 4",
    "Unicode: 日本語, Ελληνικά, emoji 😀",
};

// Wraps any 64-bit value into the list, so raw rng.Next() output can be used as an index. For
// example, with N = 18, the value 20 picks entry 2.
template <size_t N>
const char* Pick(const char* const (&list)[N], uint64_t i) {
  return list[i % N];
}

// Always passes three long long arguments, so every conversion in `fmt` must be of the %lld kind.
// Unused trailing arguments are ignored. Output longer than 255 characters is cut off by snprintf.
std::string Format(const char* fmt, long long a, long long b = 0, long long c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

// Offsets `n` by 100000 into seven digits. n = 1 gives "+15550100001", and n = 9001 gives
// "+15550109001", the number the WhatsApp edge JIDs also use.
std::string PhoneNumber(int64_t n) { return Format("+1555%07lld", 100000 + n); }

// Deterministic uppercase GUID text from a number.
std::string GuidText(uint64_t v) {
  // The same `v` always seeds the same stream, so the same GUID comes back. The five groups come
  // from the bits of two draws: a's high 32, a's next 16 and a's low 16, then b's high 16 and b's
  // low 48.
  Rng r(v * 2654435761u + 17);
  uint64_t a = r.Next(), b = r.Next();
  return Format("%08llX-%04llX-", static_cast<long long>(a >> 32),
                static_cast<long long>((a >> 16) & 0xFFFF)) +
         Format("%04llX-%04llX-", static_cast<long long>(a & 0xFFFF),
                static_cast<long long>(b >> 48)) +
         Format("%012llX", static_cast<long long>(b & 0xFFFFFFFFFFFFull));
}

// Holds the options by reference, so they must outlive the builder. The single rng stream is
// shared by every step, so reordering the steps or adding a draw changes everything generated
// after that point.
struct Builder {
  const SampleOptions& o;
  Rng rng;
  Content c;
  // Starts 400 days before the base time. Each Add stamps the current value as the item's mtime
  // and then moves it on by 37 s, so mtimes rise in insertion order.
  uint32_t clock = static_cast<uint32_t>(kSampleBaseTime - 400 * 86400);
  // The edge-case messages that get an attachment of their own (0: none).
  int64_t attachment_only_rowid = 0;
  // Set by MessageEdges and read by Attachments; both stay 0 when edge cases are off.
  int64_t placeholder_rowid = 0;

  // Equal options give equal content, because the only randomness is this seeded stream.
  explicit Builder(const SampleOptions& options) : o(options), rng(options.seed) {}

  // The returned reference points into c.items. The next push_back may reallocate the vector, so
  // callers must finish with the reference before adding another item.
  FileItem& Add(std::string domain, std::string path, int flags = kFlagFile) {
    FileItem f;
    f.domain = std::move(domain);
    f.path = std::move(path);
    f.flags = flags;
    f.mtime = clock;
    clock += 37;
    c.items.push_back(std::move(f));
    return c.items.back();
  }
  // Folders are items with the directory flag and no content.
  void Dir(const std::string& domain, const std::string& path) {
    Add(domain, path, kFlagDirectory);
  }
  // Copies the sample bytes and the detected type of `kind`. Callers may then empty the copy or
  // mark it absent without touching the shared media.
  FileItem& AddMedia(const std::string& domain, const std::string& path, MediaKind kind) {
    const sample::MediaFile& m = Media(kind);
    FileItem& f = Add(domain, path);
    f.bytes = m.bytes;
    f.detected = m.detected;
    f.video_or_audio = m.is_video_or_audio;
    return f;
  }
  // Owned text takes precedence over bytes and filler in FileItem::size and FileItem::Content.
  FileItem& TextFile(const std::string& domain, const std::string& path, std::string text) {
    FileItem& f = Add(domain, path);
    f.owned = std::move(text);
    return f;
  }
  // Only the kind is recorded here. The bytes are produced later by WriteDatabase from the
  // finished Content.
  FileItem& Database(const std::string& domain, const std::string& path, DatabaseKind kind) {
    FileItem& f = Add(domain, path);
    f.database = kind;
    return f;
  }

  // ---- messages ----
  void Messages() {
    // Handle rowids run 1..n, and the one-to-one chats are created alongside them with the same
    // rowids. Group chats and edge chats come after those.
    MessagesData& d = c.messages;
    const int gen = o.generation;
    int64_t chat_id = 0;
    // Handle i and its chat both get rowid i + 1. The message loop below relies on this when it
    // uses hi + 1 as a chat rowid.
    for (int i = 0; i < o.handles; ++i) {
      SmsHandle h;
      h.rowid = i + 1;
      // Every fifth handle (i = 4, 9, …) is an e-mail iMessage address. The rest are phone
      // numbers, with even i on SMS and odd i on iMessage.
      if (i % 5 == 4) {
        h.id = Format("friend%lld@example.com", i + 1);
        h.service = "iMessage";
      } else {
        h.id = PhoneNumber(i + 1);
        h.service = i % 2 ? "iMessage" : "SMS";
      }
      d.handles.push_back(h);
      SmsChat chat;
      chat.rowid = ++chat_id;
      chat.identifier = h.id;
      chat.handle_rowids = {h.rowid};
      d.chats.push_back(chat);
    }
    // Group chats of three people each.
    std::vector<int64_t> groups;
    // Makes max(1, handles / 20) groups, but only when there are at least three handles. For
    // example, 45 handles give 2 groups, numbered after the 45 one-to-one chats.
    for (int g = 0; o.handles >= 3 && g < std::max(1, o.handles / 20); ++g) {
      SmsChat chat;
      chat.rowid = ++chat_id;
      chat.group = true;
      chat.identifier = Format("chat%lld", 100000 + g);
      // Odd-numbered groups have no display name.
      chat.display_name = g % 2 ? OptText() : OptText(Format("Team %lld 🏔", g + 1));
      // Members wrap around the handle list. With 4 handles, group 1 takes (3, 4, 5) % 4 + 1,
      // which is handles 4, 1 and 2.
      for (int k = 0; k < 3; ++k) chat.handle_rowids.push_back((g * 3 + k) % o.handles + 1);
      groups.push_back(chat.rowid);
      d.chats.push_back(chat);
    }
    int64_t rowid = 0;
    const int64_t start = kSampleBaseTime - 300LL * 86400;
    // Spreads messages over 290 days, starting 300 days before the base time, and never less than
    // 1 s apart. For example, 1000 messages give a step of 25056 s.
    const int64_t step = o.messages > 0 ? std::max<int64_t>(1, 290LL * 86400 / o.messages) : 1;
    // With no handles there is nothing to address a message to, so no messages are made.
    for (int k = 0; k < o.messages && o.handles > 0; ++k) {
      SmsMessage m;
      m.rowid = ++rowid;
      int hi = rng.Below(o.handles);
      m.handle_id = hi + 1;
      m.service = d.handles[hi].service;
      m.is_from_me = rng.Chance(35);
      // Adds up to 29 s of jitter. SmsDate encodes the time in the generation's date format.
      m.date = SmsDate(gen, start + k * step + rng.Below(30));
      int64_t chat = hi + 1;
      // A group message replaces the one-to-one chat with a random group.
      if (!groups.empty() && rng.Chance(10)) {
        chat = groups[rng.Below(static_cast<int>(groups.size()))];
        // Indexing with chat - 1 works because chat rowids equal their position plus one.
        const SmsChat& gc = d.chats[chat - 1];
        // The sender is one of the group's three members.
        m.handle_id = gc.handle_rowids[rng.Below(3)];
        // In a group the owner's messages carry no handle.
        if (m.is_from_me) m.handle_id = 0;
      }
      m.chat_rowids = {chat};
      // Rolls 0–1 leave the text NULL, roll 2 makes it empty, and the rest take a kTexts entry.
      int roll = rng.Below(100);
      if (roll < 2) {
        m.text = std::nullopt;
      } else if (roll < 3) {
        m.text = "";
      } else {
        m.text = Pick(kTexts, rng.Next());
      }
      d.messages.push_back(m);
    }
    // Continues the chat and message rowids so that edge rows follow the generated ones without
    // gaps.
    if (o.edge_cases) MessageEdges(chat_id, rowid);
  }

  // Adds three handles numbered after the generated ones, with their chats. It then adds fixed
  // messages for NULL or empty text, an owner row without a handle, rows in no chat or in two
  // chats, a handle id that has no row, and a NULL date.
  void MessageEdges(int64_t chat_id, int64_t rowid) {
    MessagesData& d = c.messages;
    const int gen = o.generation;
    // Assumes the generated handles use rowids 1..base, so the new handles get base + 1 to base +
    // 3.
    const int64_t base = static_cast<int64_t>(d.handles.size());
    SmsHandle phone{base + 1, PhoneNumber(9001), "SMS"};
    SmsHandle mail{base + 2, "zoë.edge@example.com", "iMessage"};
    SmsHandle silent{base + 3, PhoneNumber(9003), "SMS"};  // a handle without messages
    d.handles.push_back(phone);
    d.handles.push_back(mail);
    d.handles.push_back(silent);
    SmsChat one{++chat_id, phone.id, std::nullopt, false, {phone.rowid}};
    SmsChat two{++chat_id, mail.id, std::nullopt, false, {mail.rowid}};
    SmsChat group{++chat_id, "chat999999", "Edge group 👪", true, {phone.rowid, mail.rowid}};
    d.chats.push_back(one);
    d.chats.push_back(two);
    d.chats.push_back(group);
    const int64_t t = kSampleBaseTime - 5 * 86400;
    // Returns the new rowid so that callers can point attachments at it.
    auto add = [&](OptText text, int64_t handle, bool me, std::vector<int64_t> chats,
                   std::optional<int64_t> date) {
      SmsMessage m;
      m.rowid = ++rowid;
      m.text = std::move(text);
      m.handle_id = handle;
      m.is_from_me = me;
      m.chat_rowids = std::move(chats);
      m.date = date;
      d.messages.push_back(m);
      return m.rowid;
    };
    add("Hello <b>there</b> &amp; welcome 😀", phone.rowid, false, {one.rowid}, SmsDate(gen, t));
    add("Reply from the owner", phone.rowid, true, {one.rowid}, SmsDate(gen, t + 60));
    add("Group message from the owner: no handle", 0, true, {group.rowid}, SmsDate(gen, t + 120));
    add("Not in any chat", phone.rowid, false, {}, SmsDate(gen, t + 180));
    add("In two chats", phone.rowid, false, {one.rowid, group.rowid}, SmsDate(gen, t + 240));
    add(std::nullopt, phone.rowid, false, {one.rowid}, SmsDate(gen, t + 300));
    add("", mail.rowid, false, {two.rowid}, SmsDate(gen, t + 360));
    add("Mail handle, comma, and\nline break", mail.rowid, false, {two.rowid},
        SmsDate(gen, t + 420));
    // No handle has rowid 987654, so this message points at a handle that does not exist.
    add("Handle row missing", 987654, false, {one.rowid}, SmsDate(gen, t + 480));
    add("NULL date", phone.rowid, false, {one.rowid}, std::nullopt);
    // A picture sent alone, and an iMessage text holding the place holder (U+FFFC) of its
    // attachment; Attachments() gives each its file.
    attachment_only_rowid =
        add(std::nullopt, phone.rowid, false, {one.rowid}, SmsDate(gen, t + 500));
    // The bytes EF BF BC are U+FFFC encoded as UTF-8.
    placeholder_rowid =
        add("Look \xEF\xBF\xBC", phone.rowid, true, {one.rowid}, SmsDate(gen, t + 510));
    // From generation 12 on, adds one message encoded with generation 9's rules, so the sample
    // holds both date scales.
    if (gen >= 12) {
      // A message kept from before the switch to nanoseconds: a 9-digit seconds value.
      add("Old message in seconds", phone.rowid, false, {one.rowid}, SmsDate(9, t - 86400));
    }
  }

  // Message attachments: database rows and files under MediaDomain-Library/SMS/Attachments/.
  void Attachments() {
    // Runs after Messages in BuildContent, because it hangs attachments on existing message
    // rowids.
    MessagesData& d = c.messages;
    // Skips everything, including the folder, only when there are no messages, no attachments
    // asked for and no edge cases.
    if (d.messages.empty() && o.message_attachments == 0 && !o.edge_cases) return;
    Dir("MediaDomain", "Library/SMS/Attachments");
    // The generated attachments cycle through these six kinds in order.
    static constexpr MediaKind kinds[] = {MediaKind::kJpegExif, MediaKind::kHeic, MediaKind::kMov,
                                          MediaKind::kPng,      MediaKind::kGif,  MediaKind::kMp4};
    auto attach = [&](MediaKind kind, std::string name, bool empty_file, bool missing,
                      int64_t message = 0) {
      // Attachment rowids run 1..n in creation order.
      int64_t id = static_cast<int64_t>(d.attachments.size()) + 1;
      std::string guid = GuidText(id + 7000);
      // The two folder levels come from the id. For example, id 17 gives "11/01/", because 17 is
      // 0x11 and 17 % 16 is 1. Then come the GUID folder and the transfer name.
      std::string rel =
          Format("Library/SMS/Attachments/%02llx/%02lld/", id % 256, id % 16) + guid + "/" + name;
      FileItem& f = AddMedia("MediaDomain", rel, kind);
      // An emptied file has no bytes and no detected type, so total_bytes below is 0.
      if (empty_file) {
        f.bytes = {};
        f.detected = nullptr;
      }
      // A missing file keeps its row; only the backup file is marked absent.
      f.present = !missing;
      SmsAttachment a;
      a.rowid = id;
      a.filename = "~/" + rel;
      a.transfer_name = name;
      a.total_bytes = static_cast<int64_t>(f.bytes.size());
      // Chooses the MIME type from the media kind.
      a.mime_type = kind == MediaKind::kMov                                  ? "video/quicktime"
                    : kind == MediaKind::kMp4                                ? "video/mp4"
                    : kind == MediaKind::kHeic                               ? "image/heic"
                    : kind == MediaKind::kPng || kind == MediaKind::kPngTiny ? "image/png"
                    : kind == MediaKind::kGif                                ? "image/gif"
                                                                             : "image/jpeg";
      d.attachments.push_back(a);
      // Hang it on the message asked for, else on an incoming message that has a chat, when
      // there is one.
      if (message != 0) {
        // Adds the attachment to the message with the requested rowid, which is unique.
        for (SmsMessage& m : d.messages) {
          if (m.rowid == message) m.attachment_rowids.push_back(id);
        }
      } else if (!d.messages.empty()) {
        // Without a target, the message is picked by position (id * 7919) % count. For example, id
        // 1 with 100 messages picks index 19.
        SmsMessage& m = d.messages[static_cast<size_t>(id * 7919) % d.messages.size()];
        m.attachment_rowids.push_back(id);
      }
    };
    // Names run IMG_5000, IMG_5001 and so on, each with the extension of its kind.
    for (int i = 0; i < o.message_attachments; ++i) {
      MediaKind kind = kinds[i % 6];
      const MediaFile& m = Media(kind);
      attach(kind, Format("IMG_%04lld.", 5000 + i) + m.extension, false, false);
    }
    if (o.edge_cases) {
      attach(MediaKind::kPngTiny, "sticker.png", false, false);  // short but typed
      attach(MediaKind::kJpeg, "empty.jpeg", true, false);       // 0 bytes: never listed
      attach(MediaKind::kJpeg, "lost.jpeg", false, true);        // row without a file
      attach(MediaKind::kMp3, "Audio Message.mp3", false, false);
      // Both rowids are set by MessageEdges, which runs only with edge cases on.
      if (attachment_only_rowid != 0) {
        attach(MediaKind::kJpegExif, "alone.jpeg", false, false, attachment_only_rowid);
        attach(MediaKind::kPng, "inline.png", false, false, placeholder_rowid);
      }
    }
  }

  // ---- address book ----
  void Contacts() {
    // An explicit layout in the options wins; otherwise the generation's default is used.
    c.layout = o.address_book_layout.value_or(DefaultAddressBookLayout(o.generation));
    auto& people = c.contacts.people;
    int64_t row = 0;
    for (int j = 0; j < o.contacts; ++j) {
      Person p;
      p.rowid = ++row;
      // First names cycle through sixteen entries. Last names use index (j / 3 + j) % 16, so j = 3
      // gets index 4.
      p.first = kFirstNames[j % std::size(kFirstNames)];
      p.last = kLastNames[(j / 3 + j) % std::size(kLastNames)];
      if (j % 4 == 1) p.organization = "Acme, Inc.";
      // Every seventh contact (j = 6, 13, …) has only an e-mail address.
      if (j % 7 == 6) {
        p.email = Format("nophone%lld@example.com", j);  // no phone: never a contact
      } else {
        // Phone numbers of the first contacts are the message handles' numbers.
        std::string number =
            j < o.handles && j % 5 != 4 ? PhoneNumber(j + 1) : PhoneNumber(20000 + j);
        if (j < o.handles && j % 5 == 4) p.email = Format("friend%lld@example.com", j + 1);
        p.phones = {number};
        p.phone_text = PhoneSpellings(number);
      }
      if (j % 9 == 3) p.url = "https://example.com/~" + std::to_string(j);
      people.push_back(p);
    }
    if (!o.edge_cases) return;
    // Joins the spellings of every number with spaces. A contact without phones keeps phone_text
    // unset.
    auto add = [&](OptText first, OptText last, std::vector<std::string> phones, OptText email) {
      Person p;
      p.rowid = ++row;
      p.first = std::move(first);
      p.last = std::move(last);
      p.email = std::move(email);
      p.phones = phones;
      std::string text;
      for (const std::string& n : phones) text += (text.empty() ? "" : " ") + PhoneSpellings(n);
      if (!text.empty()) p.phone_text = text;
      people.push_back(p);
    };
    // Uses the same number as the edge messages' phone handle and the edge calls.
    add("Ann", "Lee", {PhoneNumber(9001)}, std::nullopt);  // names the edge handle
    add(std::nullopt, "Onlylast", {PhoneNumber(9101)}, std::nullopt);
    add(std::nullopt, std::nullopt, {PhoneNumber(9102)}, std::nullopt);  // "No Name"
    add("Mail", "Only", {}, "zoë.edge@example.com");                     // no phone
    add("Two", "Numbers", {PhoneNumber(9103), "+441632960001"}, std::nullopt);
    add("", "", {"12345"}, std::nullopt);  // empty names, short number
    // An organization-only entry, whose phone_text is written out by hand in three spellings.
    Person org;
    org.rowid = ++row;
    org.organization = "Pizza <Napoli> & Co";
    org.phones = {"+39 06 555 0100"};
    org.phone_text = "+39 06 555 0100 +39065550100 39065550100";
    org.url = "https://pizza.example/";
    people.push_back(org);
  }

  // ---- call history ----
  void Calls() {
    // Generation 9 has both call stores, earlier generations only the older one, and later ones
    // only the current one.
    c.has_current_calls = o.generation >= 9;
    c.has_older_calls = o.generation <= 9;
    // Each store numbers its own rows from `first_row`. Calls are at least 60 s apart and span 190
    // days, starting 200 days before the base time.
    auto make = [&](CallHistoryData& d, int count, int64_t first_row) {
      int64_t t = kSampleBaseTime - 200LL * 86400;
      const int64_t step = count > 0 ? std::max<int64_t>(60, 190LL * 86400 / count) : 60;
      for (int i = 0; i < count; ++i) {
        Call call;
        call.rowid = first_row + i;
        // Draws who from 0 to handles + 4. Values that name a phone handle call that handle's
        // number; the rest get a number that no handle uses.
        int who = rng.Below(std::max(1, o.handles + 5));
        call.address =
            who < o.handles && who % 5 != 4 ? PhoneNumber(who + 1) : PhoneNumber(30000 + who);
        call.unix_date = t + i * step;
        call.answered = rng.Chance(60);
        // Only unanswered calls can be originated.
        call.originated = !call.answered && rng.Chance(50);
        int roll = rng.Below(100);
        // Rolls below 15 give zero duration. Otherwise the duration is whole seconds under 3000
        // plus a tenth, for example 1234.7.
        call.duration = roll < 15 ? 0.0 : rng.Below(3000) + rng.Below(10) / 10.0;
        d.calls.push_back(call);
      }
    };
    // The main call count goes to the current store when it exists, else to the older one. The
    // edge calls below follow the same choice.
    CallHistoryData& current = c.has_current_calls ? c.current_calls : c.older_calls;
    make(current, o.calls, 1);
    // On generation 9 the older store gets calls / 4 + 2 extra rows, again numbered from 1, since
    // it is a separate database.
    if (c.has_current_calls && c.has_older_calls) make(c.older_calls, o.calls / 4 + 2, 1);
    if (!o.edge_cases) return;
    // Edge rowids continue after the generated calls, and each call's time is 90 s times its rowid
    // past `t`.
    int64_t row = static_cast<int64_t>(current.calls.size());
    const int64_t t = kSampleBaseTime - 3 * 86400;
    auto add = [&](OptText address, double duration, bool answered, bool originated) {
      Call call;
      call.rowid = ++row;
      call.address = std::move(address);
      call.duration = duration;
      call.answered = answered;
      call.originated = originated;
      call.unix_date = t + row * 90;
      current.calls.push_back(call);
    };
    add(PhoneNumber(9001), 0, false, true);  // canceled
    add(PhoneNumber(9001), 0, true, false);  // missed
    add(PhoneNumber(9001), 59, true, false);
    add(PhoneNumber(9001), 60, false, true);
    add(PhoneNumber(9103), 3600, true, false);
    add(PhoneNumber(9102), 12.7, true, false);
    add("1234", 30, true, false);                   // short code: never named
    add("12345", 31, true, false);                  // five characters: named
    add("zoë.edge@example.com", 125, true, false);  // FaceTime by e-mail
    add(std::nullopt, 10, true, false);
    add("", 11, true, false);
  }

  // ---- notes ----
  void Notes() {
    // As with calls, generation 9 writes both note stores.
    c.has_older_notes = o.generation <= 9;
    c.has_newer_notes = o.generation >= 9;
    // Generation 9 and below put the main notes in the older store; later generations use the
    // newer one.
    NotesData& main = o.generation <= 9 ? c.older_notes : c.newer_notes;
    auto make = [&](NotesData& d, int count) {
      // Times are seconds since Apple's reference date, starting 250 days before the base time.
      // Notes are 11 h apart plus up to a second of jitter.
      const double start = static_cast<double>(kSampleBaseTime - kAppleEpoch - 250LL * 86400);
      for (int i = 0; i < count; ++i) {
        Note n;
        n.rowid = static_cast<int64_t>(d.notes.size()) + 1;
        n.title = std::string(Pick(kNoteTitles, rng.Next()));
        std::string body = Pick(kNoteBodies, rng.Next());
        n.body = body;
        n.snippet = std::string(Pick(kTexts, rng.Next()));
        n.created = start + i * 3600.0 * 11 + rng.Below(1000) / 1000.0;
        d.notes.push_back(n);
      }
    };
    make(main, o.notes);
    // The generation 9 newer store gets half as many notes, but at least one.
    if (o.generation == 9) make(c.newer_notes, std::max(1, o.notes / 2));
    if (!o.edge_cases) return;
    const double t = static_cast<double>(kSampleBaseTime - kAppleEpoch - 2 * 86400);
    auto add = [&](NotesData& d, OptText title, OptText body, OptText snippet, bool locked) {
      Note n;
      n.rowid = static_cast<int64_t>(d.notes.size()) + 1;
      n.title = std::move(title);
      n.body = std::move(body);
      n.snippet = std::move(snippet);
      n.locked = locked;
      // Edge notes are one minute apart by rowid, counted from two days before the base time.
      n.created = t + static_cast<double>(n.rowid) * 60;
      d.notes.push_back(n);
    };
    // Each note store that exists gets the same edge notes.
    for (NotesData* d : {c.has_older_notes ? &c.older_notes : nullptr,
                         c.has_newer_notes ? &c.newer_notes : nullptr}) {
      if (d == nullptr) continue;
      add(*d, "Hello world", "<div>Hello</div><div>World</div>", "Hello World", false);
      add(*d, "Tom &amp; Jerry", "&amp;lt;not a tag&amp;gt;", "&amp;lt;", false);
      add(*d, "Caps", "Line<BR>kept <b>bold</b>", "Line kept bold", false);
      add(*d, "Title only", "", std::nullopt, false);
      add(*d, std::nullopt, std::nullopt, std::nullopt, false);  // neither: not a note
      add(*d, "Locked note", std::nullopt, "secret", true);
      d->notes.back().created = std::nullopt;  // a note without a creation date
    }
  }

  // ---- WhatsApp ----
  void WhatsApp() {
    // Chat pks run 1..n. Member and message pks have their own counters, which WhatsAppEdges
    // continues.
    WhatsAppData& d = c.whatsapp;
    const double start = static_cast<double>(kSampleBaseTime - kAppleEpoch - 100LL * 86400);
    int64_t member_pk = 0;
    for (int i = 0; i < o.whatsapp_chats; ++i) {
      WaChat chat;
      chat.pk = i + 1;
      // Every third chat (i = 2, 5, …) is a group with three members.
      chat.group = i % 3 == 2;
      if (chat.group) {
        chat.contact_jid = Format("1555010%04lld-16000%05lld@g.us", i, i);
        chat.partner_name = Format("Family, friends & co %lld", i);
        for (int k = 0; k < 3; ++k) {
          WaMember m;
          m.pk = ++member_pk;
          m.chat = chat.pk;
          // Member numbers are i * 3 + k. Incoming group messages below build their push names
          // from the same numbers.
          m.member_jid = Format("1555040%04lld@s.whatsapp.net", i * 3 + k);
          m.contact_name = std::string(kFirstNames[(i + k) % std::size(kFirstNames)]);
          d.members.push_back(m);
        }
      } else {
        chat.contact_jid = Format("1555030%04lld@s.whatsapp.net", i);
        chat.partner_name = std::string(kFirstNames[i % std::size(kFirstNames)]) + " " +
                            kLastNames[i % std::size(kLastNames)];
      }
      d.chats.push_back(chat);
    }
    int64_t pk = 0;
    // Without chats, no messages are made.
    for (int k = 0; k < o.whatsapp_messages && !d.chats.empty(); ++k) {
      const WaChat& chat = d.chats[rng.Below(static_cast<int>(d.chats.size()))];
      WaMessage m;
      m.pk = ++pk;
      m.chat = chat.pk;
      m.is_from_me = rng.Chance(40);
      // Real stores hold whole and fractional seconds.
      m.date = start + k * 40.0 + (k % 2 ? 0.25 : 0);
      // (chat.pk - 1) * 3 + who equals i * 3 + who, so the push name is the number of one of that
      // group's members. Owner messages get no push name or sender JID.
      if (!m.is_from_me && chat.group) {
        int who = rng.Below(3);
        m.push_name = Format("+1555040%04lld", (chat.pk - 1) * 3 + who);
        m.from_jid = chat.contact_jid;
      } else if (!m.is_from_me) {
        m.push_name = chat.partner_name;
        m.from_jid = chat.contact_jid;
      }
      int roll = rng.Below(100);
      // Rolls 0–2 leave the text NULL.
      m.text = roll < 3 ? OptText() : OptText(Pick(kTexts, rng.Next()));
      d.messages.push_back(m);
    }
    if (o.edge_cases) WhatsAppEdges(pk, member_pk);
  }

  void WhatsAppEdges(int64_t pk, int64_t member_pk) {
    WhatsAppData& d = c.whatsapp;
    // Fixed pks for the edge one-to-one chat and group, which the edge messages and members refer
    // to.
    const int64_t one = 900, group = 901;
    d.chats.push_back({one, "15550109001@s.whatsapp.net", "Ann Lee", false});
    d.chats.push_back({group, "15550109001-1600000000@g.us", "Edge group, \"quoted\"", true});
    d.members.push_back({++member_pk, group, "15550109001@s.whatsapp.net", "Ann Lee"});
    d.members.push_back({++member_pk, group, "15550109002@s.whatsapp.net", std::nullopt});
    d.members.push_back({++member_pk, group, "15550109003@s.whatsapp.net", "Bo, the third"});
    const double t = static_cast<double>(kSampleBaseTime - kAppleEpoch - 86400);
    auto add = [&](int64_t chat, bool me, OptText push, OptText text) {
      WaMessage m;
      m.pk = ++pk;
      m.chat = chat;
      m.is_from_me = me;
      m.push_name = std::move(push);
      m.text = std::move(text);
      // Dates come from the pk, 30 s per step modulo 1000, counted from one day before the base
      // time.
      m.date = t + static_cast<double>(pk % 1000) * 30;
      d.messages.push_back(m);
      return m.pk;
    };
    add(one, false, "Ann", "Hi, how are you?\nSecond line, with comma");
    add(one, true, std::nullopt, "Fine, thanks!\r\nAnd you?");
    add(group, false, "+15550109003", "Group hello from Bo");
    add(group, false, "+15550109002", "From a member without a name");
    add(group, false, "~unknown", "Push name matching nobody");
    add(one, false, "Ann", "Interleaved in the one-to-one chat");
    add(group, true, "me", "Owner in the group");
    add(group, false, "+15550109003", "");  // empty, no media: not listed
    // This message has no text; its media row below carries only a caption, with no file path and
    // zero size.
    int64_t captioned = add(group, false, "+15550109003", std::nullopt);
    d.media.push_back({static_cast<int64_t>(d.media.size()) + 1, captioned, "Beach 🏖, day 2",
                       std::nullopt, 0});
    // Chat 0 puts the message in no chat, and chat 4242 has no row.
    add(0, false, "ghost", "Message without a chat id");
    add(4242, false, "nobody", "Chat row missing");
    add(one, false, "Ann", "<b>not bold</b> &amp; \"csv\", \"breaker\"\n");
  }

  // Current WhatsApp files the media of its chats in its shared app-group container at
  // "Message/" + ZMEDIALOCALPATH ("Media/<jid>/<x>/<y>/<file>"); versions before it kept them
  // in the app's own domain under "Library/" + the same path. WhatsApp Business has a shared
  // container of its own (and its own chat store, which the builder does not write).
  void WhatsAppMedia() {
    WhatsAppData& d = c.whatsapp;
    if (o.whatsapp_media == 0 && !o.edge_cases) return;
    const std::string shared = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
    const std::string older = "AppDomain-net.whatsapp.WhatsApp";
    Dir(shared, "Message");
    Dir(shared, "Message/Media");
    static constexpr MediaKind kinds[] = {MediaKind::kJpeg, MediaKind::kMp4, MediaKind::kJpegDqt,
                                          MediaKind::kMp3, MediaKind::kPng};
    // Media messages continue from the last message's pk, which is the highest because pks are
    // handed out in increasing order.
    int64_t pk = d.messages.empty() ? 0 : d.messages.back().pk;
    auto media = [&](MediaKind kind, int i, bool empty_file, bool older_app = false) {
      const MediaFile& mf = Media(kind);
      // Chats are chosen round-robin by i. Without chats the file is still added under the
      // "unknown" folder, but it gets no message or media row.
      const WaChat* chat = d.chats.empty() ? nullptr : &d.chats[i % d.chats.size()];
      std::string jid = chat && chat->contact_jid ? *chat->contact_jid : "unknown";
      // For example, i = 12 gives "Media/<jid>/2/5/<GUID>." followed by the lowercased extension.
      std::string local = "Media/" + jid + Format("/%lld/%lld/", i % 10, i % 7) +
                          GuidText(90000 + i) + "." + AsciiLowerExt(mf.extension);
      FileItem& f = older_app ? AddMedia(older, "Library/" + local, kind)
                              : AddMedia(shared, "Message/" + local, kind);
      if (empty_file) {
        f.bytes = {};
        f.detected = nullptr;
      }
      if (chat == nullptr) return;
      WaMessage m;
      m.pk = ++pk;
      m.chat = chat->pk;
      // Message type 2 marks video or audio, and 1 everything else.
      m.message_type = mf.is_video_or_audio ? 2 : 1;
      m.date = static_cast<double>(kSampleBaseTime - kAppleEpoch - 50LL * 86400 + i * 300);
      m.push_name = chat->partner_name;
      // The media pk is the next free one, so message and media row point at each other.
      m.media_item = static_cast<int64_t>(d.media.size()) + 1;
      d.messages.push_back(m);
      WaMediaItem item;
      item.pk = m.media_item;
      item.message = m.pk;
      // Even i gets a caption with a comma; odd i gets none.
      item.title = i % 2 ? OptText() : OptText("Caption " + std::to_string(i) + ", with comma");
      item.local_path = local;
      item.file_size = static_cast<int64_t>(f.bytes.size());
      d.media.push_back(item);
    };
    for (int i = 0; i < o.whatsapp_media; ++i) media(kinds[i % 5], i, false);
    if (o.edge_cases) {
      media(MediaKind::kJpeg, 5000, true);  // 0 bytes: not listed
      Dir(older, "Library/Media");
      media(MediaKind::kPngTiny, 5001, false, true);  // short, typed, where older versions filed it
      const std::string business = "AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared";
      Dir(business, "");
      Dir(business, "Message");
      Dir(business, "Message/Media");
      // This file in the Business container has no message or media row.
      AddMedia(business, "Message/Media/15550109001@s.whatsapp.net/4/2/" + GuidText(95002) + ".jpg",
               MediaKind::kJpegExif);
    }
  }

  // Lowercases ASCII letters only; other bytes, including UTF-8, stay as they are.
  static std::string AsciiLowerExt(const char* ext) {
    std::string s = ext;
    for (char& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    return s;
  }

  // ---- camera roll and photo stream ----
  void Photos() {
    // Generation 12 and later cycle through the newer list of kinds; earlier generations use the
    // older list.
    const bool modern = o.generation >= 12;
    static constexpr MediaKind older[] = {MediaKind::kJpegExif, MediaKind::kJpeg, MediaKind::kMov,
                                          MediaKind::kJpegExif, MediaKind::kPng};
    static constexpr MediaKind newer[] = {MediaKind::kHeic, MediaKind::kJpegExif, MediaKind::kMov,
                                          MediaKind::kHeic, MediaKind::kJpegDqt,  MediaKind::kMp4,
                                          MediaKind::kPng};
    Dir("CameraRollDomain", "");
    Dir("CameraRollDomain", "Media");
    Dir("CameraRollDomain", "Media/DCIM");
    int folder = -1;
    for (int i = 0; i < o.camera_roll; ++i) {
      // Opens a new DCIM folder every 1000 pictures. For example, i = 1500 goes to
      // 101APPLE/IMG_1501.
      if (i / 1000 != folder) {
        folder = i / 1000;
        Dir("CameraRollDomain", Format("Media/DCIM/%lldAPPLE", 100 + folder));
      }
      MediaKind kind = modern ? newer[i % std::size(newer)] : older[i % std::size(older)];
      AddMedia("CameraRollDomain",
               Format("Media/DCIM/%lldAPPLE/IMG_%04lld.", 100 + folder, i % 10000 + 1) +
                   Media(kind).extension,
               kind);
    }
    if (o.edge_cases) {
      Dir("CameraRollDomain", "Media/DCIM/999APPLE");
      AddMedia("CameraRollDomain", "Media/DCIM/999APPLE/IMG_9001.PNG", MediaKind::kPngTiny);
      AddMedia("CameraRollDomain", "Media/DCIM/999APPLE/IMG_9002.JPG", MediaKind::kJpegTiny);
      AddMedia("CameraRollDomain", "Media/DCIM/999APPLE/IMG_9003.GIF", MediaKind::kGif);
      AddMedia("CameraRollDomain", "Media/DCIM/999APPLE/IMG_9004.HEIC", MediaKind::kHeic);
      AddMedia("CameraRollDomain", "Media/DCIM/999APPLE/IMG_9005.MOV", MediaKind::kMov);
      FileItem& empty =
          AddMedia("CameraRollDomain", "Media/DCIM/999APPLE/IMG_9006.JPG", MediaKind::kJpeg);
      empty.bytes = {};
      empty.detected = nullptr;
      // This item is listed but marked absent from the backup.
      AddMedia("CameraRollDomain", "Media/DCIM/999APPLE/IMG_9007.JPG", MediaKind::kJpeg).present =
          false;
      TextFile("CameraRollDomain", "Media/DCIM/.MISC/Info.plist",
               "<?xml version=\"1.0\"?><plist><dict/></plist>\n");
      // The link target is a name relative to the link's own folder.
      Add("CameraRollDomain", "Media/DCIM/999APPLE/latest.JPG", kFlagLink).target = "IMG_9002.JPG";
    }
    // Photo stream folders are made only when photo stream files are asked for.
    if (o.photo_stream > 0) {
      Dir("MediaDomain", "Media/PhotoStreamsData");
      Dir("MediaDomain", "Media/PhotoStreamsData/1234567890");
      Dir("MediaDomain", "Media/PhotoStreamsData/1234567890/100APPLE");
    }
    for (int i = 0; i < o.photo_stream; ++i) {
      // Every third photo stream file is a PNG; the others are JPEG.
      MediaKind kind = i % 3 == 2 ? MediaKind::kPng : MediaKind::kJpeg;
      AddMedia("MediaDomain",
               Format("Media/PhotoStreamsData/1234567890/100APPLE/IMG_%04lld.", i + 1) +
                   Media(kind).extension,
               kind);
    }
  }

  // ---- app files ----
  void AppFiles() {
    struct App {
      const char* bundle;
      const char* folder;
      MediaKind kind;
      const char* stem;
    };
    // Six apps, each with its own folder, media kind and file stem.
    static constexpr App apps[] = {
        {"com.example.photoeditor", "Documents/Exports", MediaKind::kPng, "export"},
        {"net.example.recorder", "Documents/Recordings", MediaKind::kWav, "memo"},
        {"org.example.viewer", "Documents", MediaKind::kMov, "clip"},
        {"com.example.music", "Library/Audio", MediaKind::kMp3, "song"},
        {"com.example.camera", "Documents/Shots", MediaKind::kJpegExif, "shot"},
        {"com.example.gifs", "Library/Caches/gifs", MediaKind::kGif, "anim"},
    };
    // WhatsApp's bundle is listed too, though it is not in `apps`.
    for (const App& a : apps) c.app_bundles.push_back(a.bundle);
    c.app_bundles.push_back("net.whatsapp.WhatsApp");
    for (const App& a : apps) {
      Dir(std::string("AppDomain-") + a.bundle, "");
      Dir(std::string("AppDomain-") + a.bundle, a.folder);
    }
    // Files cycle through the apps. For example, i = 7 goes to the recorder as
    // Documents/Recordings/memo_7 with kWav's extension lowercased.
    for (int i = 0; i < o.app_files; ++i) {
      const App& a = apps[i % std::size(apps)];
      AddMedia(std::string("AppDomain-") + a.bundle,
               std::string(a.folder) + "/" + a.stem + "_" + std::to_string(i) + "." +
                   AsciiLowerExt(Media(a.kind).extension),
               a.kind);
    }
    if (!o.edge_cases) return;
    const std::string d = "AppDomain-com.example.photoeditor";
    // Names a file system refuses or an exporter must not follow.
    AddMedia(d, "Documents/a<b>c:d\"e|f?g*h.png", MediaKind::kPng);
    AddMedia(d, "Documents/back\\slash.gif", MediaKind::kGif);
    AddMedia(d, "Documents/../../../escape.jpg", MediaKind::kJpeg);
    AddMedia(d, "Documents/x/..", MediaKind::kJpeg);
    AddMedia(d, "Documents/Fotoğraf 😀.heic", MediaKind::kHeic);
    AddMedia(d, "Documents/no_extension", MediaKind::kJpegDqt);
    AddMedia(d, "Documents/wrong.txt", MediaKind::kMp4);
    // These bytes are not valid UTF-8, so this name is written only for generations up to 9.
    if (o.generation <= 9) {
      // Invalid UTF-8 survives only in the older record file; a phone's file system and the
      // archived descriptions of Manifest.db hold valid UTF-8.
      AddMedia(d, std::string("Documents/bad\xff\xfe name.png"), MediaKind::kPng);
    }
    AddMedia(d, "Documents/ctrl\x01\x1f.png", MediaKind::kPngTiny);
    AddMedia(d, "Documents/CON.jpg", MediaKind::kJpegTiny);
    FileItem& empty = AddMedia(d, "Documents/empty.png", MediaKind::kPng);
    empty.bytes = {};
    empty.detected = nullptr;
    TextFile(d, "Documents/readme.txt", "Plain text is not a picture.\n");
    // The domain's bundle is not in c.app_bundles.
    AddMedia("AppDomain-org.example", "Library/x.png", MediaKind::kPng);  // app name "other"
  }

  // ---- databases and system files ----
  void Databases() {
    Dir("HomeDomain", "");
    Dir("HomeDomain", "Library");
    Dir("HomeDomain", "Library/SMS");
    // Every Database item here becomes bytes through WriteDatabase, keyed by its kind.
    Database("HomeDomain", "Library/SMS/sms.db", DatabaseKind::kMessages);
    // Runs after Messages, because it reads the message rowids.
    if (o.messages_in_wal > 0) {
      // The newest messages wait in the log; its bytes and the index's come with the database.
      std::vector<int64_t> rowids;
      for (const SmsMessage& m : c.messages.messages) rowids.push_back(m.rowid);
      // Sorting in descending order and then truncating keeps the highest rowids. For example, 100
      // messages with 5 in the log keep rowids 96–100.
      std::sort(rowids.rbegin(), rowids.rend());
      rowids.resize(std::min(rowids.size(), static_cast<size_t>(o.messages_in_wal)));
      c.wal_message_rowids.insert(rowids.begin(), rowids.end());
      Add("HomeDomain", "Library/SMS/sms.db-wal");
      Add("HomeDomain", "Library/SMS/sms.db-shm");
    }
    Dir("HomeDomain", "Library/AddressBook");
    Database("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", DatabaseKind::kAddressBook);
    // These flags, set by Calls and Notes, decide which stores exist. That is why Databases must
    // run after those steps.
    if (c.has_current_calls) {
      Dir("HomeDomain", "Library/CallHistoryDB");
      Database("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
               DatabaseKind::kCurrentCalls);
    }
    if (c.has_older_calls) {
      Dir("WirelessDomain", "");
      Dir("WirelessDomain", "Library/CallHistory");
      Database("WirelessDomain", "Library/CallHistory/call_history.db", DatabaseKind::kOlderCalls);
    }
    if (c.has_older_notes) {
      Dir("HomeDomain", "Library/Notes");
      Database("HomeDomain", "Library/Notes/notes.sqlite", DatabaseKind::kOlderNotes);
    }
    if (c.has_newer_notes) {
      Dir("AppDomainGroup-group.com.apple.notes", "");
      Database("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite",
               DatabaseKind::kNewerNotes);
    }
    Dir("AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "");
    Database("AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite",
             DatabaseKind::kWhatsApp);
  }

  // ---- QQ and WeChat chat stores ----
  // Every store holds the same fixed conversations, with texts that name their store, so that
  // no text occurs twice in a backup. Times are Unix seconds within the month before the
  // backup.
  static ChatStoreMessage ChatMessage(std::string text, int64_t time, bool from_me,
                                      ChatRowFate fate = ChatRowFate::kLive) {
    // The field order follows ChatStoreMessage: time, direction, text, fate.
    return ChatStoreMessage{time, from_me, std::move(text), fate};
  }
  // `count` messages; the ones at `alone` deleted one by one, those in [range_first,
  // range_end) as one range. Message i is placed at (i * step_multiplier) % count steps of
  // 97 s from `start`, so a multiplier prime to the count stores a conversation out of time
  // order.
  static std::vector<ChatStoreMessage> ChatMessages(const std::string& tag, int count,
                                                    std::initializer_list<int> alone,
                                                    int range_first, int range_end, int64_t start,
                                                    int step_multiplier = 1) {
    // The bracketed tag plus a three-digit index makes each text unique within and across stores,
    // while kTexts entries repeat.
    std::vector<ChatStoreMessage> out;
    for (int i = 0; i < count; ++i) {
      ChatRowFate fate = ChatRowFate::kLive;
      if (std::find(alone.begin(), alone.end(), i) != alone.end())
        fate = ChatRowFate::kDeletedAlone;
      // The range overrides single deletion, so an index in both counts as deleted in range.
      if (i >= range_first && i < range_end) fate = ChatRowFate::kDeletedInRange;
      // For example, with count 12 and multiplier 7, message 1 gets slot 7 and message 2 gets slot
      // 2 (14 % 12). The stored order therefore differs from time order.
      const int place = (i * step_multiplier) % count;
      out.push_back(ChatMessage("[" + tag + " " + Format("%03lld", i) + "] " + Pick(kTexts, i),
                                start + place * 97, i % 3 == 1, fate));
    }
    return out;
  }

  void ChatStores() {
    // Every chat store starts 30 days before the base time; conversations are offset by hours.
    const int64_t start = kSampleBaseTime - 30LL * 86400;
    if (o.qq_accounts > 0) {
      const std::string domain = "AppDomain-com.tencent.mqq";
      c.app_bundles.push_back("com.tencent.mqq");
      Dir(domain, "");
      Dir(domain, "Documents");
      for (int a = 0; a < o.qq_accounts; ++a) {
        ChatStore store;
        // Account numbers are ten digits ending in the two-digit account index.
        store.account = Format("28510010%02lld", a);
        const std::string tag = "QQ " + store.account;
        // A long conversation whose middle run empties whole pages, a short one stored out of
        // time order, and one without deletions.
        store.qq.conversations.push_back(
            {"tb_c2cMsg_10001", "10001",
             ChatMessages(tag + " 10001", 120, {3, 7, 11, 115}, 40, 100, start)});
        // Twelve messages stored out of time order (multiplier 7), with messages 2 and 5 deleted
        // alone.
        store.qq.conversations.push_back(
            {"tb_c2cMsg_10002", "10002",
             ChatMessages(tag + " 10002", 12, {2, 5}, 0, 0, start + 3600, 7)});
        // Four messages with no deletions.
        store.qq.conversations.push_back(
            {"tb_c2cMsg_10003", "10003", ChatMessages(tag + " 10003", 4, {}, 0, 0, start + 7200)});
        const std::string path = "Documents/" + store.account + "/QQ.db";
        Dir(domain, "Documents/" + store.account);
        // The store index is c.qq's size before the push below, so it is the position this store
        // will take. WriteDatabase uses it to find the store.
        Database(domain, path, DatabaseKind::kQQ).store = c.qq.size();
        // The key joins domain and path with "-".
        store.key = domain + "-" + path;
        store.domain = domain;
        store.path = path;
        c.qq.push_back(std::move(store));
      }
    }
    if (o.wechat_users > 0) {
      const std::string domain = "AppDomain-com.tencent.xin";
      c.app_bundles.push_back("com.tencent.xin");
      Dir(domain, "");
      Dir(domain, "Documents");
      for (int u = 0; u < o.wechat_users; ++u) {
        ChatStore store;
        store.account = "User" + std::to_string(u + 1);
        // The folder name is the first 32 hex characters of a SHA-1 of a per-user string, so it is
        // stable across runs.
        const std::string folder = Hex(Sha1("wechat user " + std::to_string(u))).substr(0, 32);
        const std::string tag = "WeChat " + store.account;
        // A long conversation whose middle run goes to the free list (those rows can only be
        // listed under "Unknown"), a short one out of time order, a group without deletions
        // and a friend whose every message was deleted.
        store.wechat.friends.push_back(
            {"wxid_anna" + std::to_string(u),
             ChatMessages(tag + " anna", 150, {5, 9, 140}, 50, 130, start)});
        // Ten messages out of time order (multiplier 3), with messages 1 and 4 deleted alone.
        store.wechat.friends.push_back(
            {"wxid_bo" + std::to_string(u),
             ChatMessages(tag + " bo", 10, {1, 4}, 0, 0, start + 3600, 3)});
        // A chatroom with four live messages.
        store.wechat.friends.push_back({Format("1234567%lld@chatroom", u),
                                        ChatMessages(tag + " room", 4, {}, 0, 0, start + 7200)});
        // All three messages of this friend are deleted alone.
        store.wechat.friends.push_back(
            {"wxid_gone" + std::to_string(u),
             ChatMessages(tag + " gone", 3, {0, 1, 2}, 0, 0, start + 9000)});
        const std::string path = "Documents/" + folder + "/DB/MM.sqlite";
        Dir(domain, "Documents/" + folder);
        Dir(domain, "Documents/" + folder + "/DB");
        // As for QQ, the index is the position the store takes in c.wechat.
        Database(domain, path, DatabaseKind::kWeChat).store = c.wechat.size();
        store.key = domain + "-" + path;
        store.domain = domain;
        store.path = path;
        c.wechat.push_back(std::move(store));
      }
    }
  }

  void SystemFiles() {
    static constexpr const char* domains[] = {"HomeDomain",
                                              "RootDomain",
                                              "SystemPreferencesDomain",
                                              "KeychainDomain",
                                              "MediaDomain",
                                              "AppDomain-com.example.photoeditor",
                                              "AppDomain-com.example.music",
                                              "DatabaseDomain",
                                              "ManagedPreferencesDomain"};
    static constexpr const char* folders[] = {"Library/Preferences", "Library/Caches",
                                              "Library/Logs", "Library/Cookies",
                                              "Library/Application Support"};
    // Counts every item added so far, which is why SystemFiles runs last.
    const int used = static_cast<int>(c.items.size());
    // Filler brings the total to manifest_rows, but there are never fewer filler rows than missing
    // files. For example, manifest_rows 500 with 380 items used gives 120 rows.
    int filler = std::max(o.manifest_rows - used, 0);
    filler = std::max(filler, o.missing_files);
    // Spaces the missing files about filler / missing_files rows apart. For example, 120 filler
    // rows with 10 missing gives 12.
    const int spread = o.missing_files > 0 ? std::max(1, filler / o.missing_files) : 0;
    int missing = 0;
    int64_t n = 0;
    for (int i = 0; i < filler; ++i) {
      const std::string domain = domains[i % std::size(domains)];
      const std::string folder = folders[(i / std::size(domains)) % std::size(folders)];
      // Every 12th row is a folder and every 100th a link, the rest small files.
      if (i % 12 == 11 && o.missing_files < filler - i) {
        Dir(domain, folder + Format("/group%lld", i));
        continue;
      }
      if (i % 100 == 99 && o.missing_files < filler - i) {
        Add(domain, folder + Format("/link%lld", i), kFlagLink).target =
            "/private/var/mobile/" + folder;
        continue;
      }
      FileItem& f = Add(domain, folder + Format("/com.example.item%lld.plist", ++n));
      f.filler = true;
      // Each row gets its own seed, from which its size (40–1439 bytes) and its text are derived.
      f.filler_seed = o.seed * 1000003u + static_cast<uint64_t>(i);
      f.filler_size = 40 + static_cast<uint32_t>(Rng(f.filler_seed).Next() % 1400);
      // A row is marked missing on each spread step, or when every remaining row is needed to
      // reach missing_files.
      if (missing < o.missing_files &&
          (spread == 0 || i % spread == 0 || filler - i <= o.missing_files - missing)) {
        f.present = false;
        ++missing;
      }
    }
  }
};

}  // namespace

// A database reports its written bytes when they are stored in `owned`, and database_size
// otherwise. Other items use owned text, then filler size, then bytes, in that order.
size_t FileItem::size() const {
  if (database != DatabaseKind::kNone) {
    return owned.empty() ? static_cast<size_t>(database_size) : owned.size();
  }
  if (!owned.empty()) return owned.size();
  if (filler) return filler_size;
  return bytes.size();
}

// Owned text and media bytes come back as views. Filler text is built into the caller's scratch,
// which must outlive the returned view.
std::string_view FileItem::Content(std::string& scratch) const {
  if (!owned.empty()) return owned;
  if (!filler) return bytes;
  if (scratch.size() == filler_size) return scratch;
  // A text that no content signature matches: it starts with "#" and holds only printable
  // ASCII and line feeds.
  scratch.clear();
  // The text depends only on filler_seed, so each call produces the same bytes for the same item.
  Rng r(filler_seed);
  scratch += "# cache ";
  scratch += std::to_string(filler_seed);
  scratch += '\n';
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 =.;\n";
  while (scratch.size() < filler_size) scratch += alphabet[r.Next() % (sizeof alphabet - 1)];
  // The header is at most 29 bytes and the size is at least 40, so the loop always adds text and
  // this resize only trims the last draw.
  scratch.resize(filler_size);
  return scratch;
}

// Messages comes before Attachments and Databases, which read its rowids. Calls and Notes come
// before Databases, which reads their store flags. SystemFiles comes last because it counts the
// items already added.
Content BuildContent(const SampleOptions& options) {
  Builder b(options);
  b.Messages();
  b.Contacts();
  b.Calls();
  b.Notes();
  b.WhatsApp();
  b.Databases();
  b.ChatStores();
  b.Photos();
  b.Attachments();
  b.AppFiles();
  b.WhatsAppMedia();
  b.SystemFiles();
  return std::move(b.c);
}

// `store` is used only for the QQ and WeChat stores. kNone writes nothing and returns 0. Otherwise
// the writer's return value is passed on.
int WriteDatabase(DatabaseKind kind, size_t store, const std::filesystem::path& path,
                  const SampleOptions& o, const Content& c) {
  switch (kind) {
    case DatabaseKind::kMessages:
      return WriteMessagesDb(path, o.generation, c.messages);
    case DatabaseKind::kAddressBook:
      return WriteAddressBookDb(path, o.generation, c.layout, c.contacts);
    case DatabaseKind::kCurrentCalls:
      return WriteCallHistoryDb(path, o.generation, CallStore::kCurrent, c.current_calls);
    case DatabaseKind::kOlderCalls:
      return WriteCallHistoryDb(path, o.generation, CallStore::kOlder, c.older_calls);
    case DatabaseKind::kOlderNotes:
      return WriteNotesDb(path, o.generation, NoteStore::kOlder, c.older_notes);
    case DatabaseKind::kNewerNotes:
      return WriteNotesDb(path, o.generation, NoteStore::kNewer, c.newer_notes);
    case DatabaseKind::kWhatsApp:
      return WriteWhatsAppDb(path, c.whatsapp);
    case DatabaseKind::kQQ:
      return WriteQQDb(path, c.qq[store].qq);
    case DatabaseKind::kWeChat:
      return WriteWeChatDb(path, c.wechat[store].wechat);
    case DatabaseKind::kNone:
      break;
  }
  return 0;
}

// Returns 0 or an errno value. `out` is cleared first, so after a failed read it holds only the
// bytes read before the error.
int ReadWholeFile(const std::filesystem::path& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  // The file size only reserves space; reading continues until end of file, whatever size fstat
  // reported.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return 0;
}

}  // namespace salvora::sample
