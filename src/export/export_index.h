// The index page of one export run: the one file a person opens to find everything the run
// wrote, instead of walking the folder tree.
//
// The page names the device (or backup) and the run stamp, and has one table row per category
// that had items in the run: the items written, how many of them carry the deleted mark, the
// items that failed, and links to what was written (the media folders, each conversation's
// page with its transcript, table and attachments folder, the category pages, tables and raw
// databases). Files of the whole run (the records list) are linked above the table. Items and
// files that could not be written follow in a list of their own, as
// text. Every name is HTML-escaped and every link is a relative, percent-encoded URL
// (RelativeUrl), so the page works wherever the output folder is moved and no name can
// become markup or a link elsewhere.
//
// The recover job fills an ExportIndex while it walks and writes the pages as its very last
// step (RecoverJob); a cancelled run writes none.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/category_id.h"

namespace salvora {

// One link of the index. `path` is relative to the output root.
struct IndexLink {
  std::filesystem::path path;
  std::u16string label;  // the link's text ("page", "transcript", a folder's name, ...)
  bool folder = false;   // the URL ends with "/"
};

// One line of a category's cell: a name with its links (a conversation: its page, transcript,
// table and attachments; a media folder: the folder alone).
struct IndexItem {
  std::u16string name;  // shown as text before the links; empty: the links alone
  std::vector<IndexLink> links;
};

struct IndexCategory {
  int32_t written = 0;  // items written without failure
  int32_t deleted = 0;  // of those, items with the deleted mark
  int32_t failed = 0;   // items that failed
  std::vector<IndexItem> items;
};

// Something the run did not write: its path relative to the root, and why.
struct IndexFailure {
  std::filesystem::path path;
  std::u16string reason;
};

struct ExportIndex {
  std::u16string sourceName;  // device or backup name; may be empty
  std::u16string stamp;       // the run stamp
  std::array<IndexCategory, kAllCategories.size()> categories;  // by CategoryId value - 1
  std::vector<IndexLink> runFiles;  // files of the whole run, not of one category
                                    // (records.jsonl)
  std::vector<IndexFailure> failures;

  // The category of `id`, or null for a value outside the eleven.
  [[nodiscard]] IndexCategory* Category(CategoryId id);
};

// The page (UTF-8 HTML5 with its own small style sheet, in the look of the export's
// templates). A category without written or failed items gets no row; a run without any says
// so in one line.
[[nodiscard]] std::string BuildIndexPage(const ExportIndex& index);

// Writes the page as RunIndexPagePath and then as IndexPagePath of `root`, each replaced
// atomically (a link planted at either name is replaced, never followed). Returns 0, or the
// errno of the first failure (then the newest-run index is not touched).
[[nodiscard]] int WriteIndexPages(const std::filesystem::path& root, const ExportIndex& index);

}  // namespace salvora
