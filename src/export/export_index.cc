/*
 * Builds the index page of one run as a single UTF-8 HTML string and writes it under the run's own
 * name and then under the newest-run name. BuildIndexPage sums the counts of all categories for
 * the header line, then renders the run files, one table row per category with written or failed
 * items, and the failure list. It uses the helpers above for escaped names and relative links. The
 * ExportIndex it reads is filled elsewhere through Category, which maps an id to a slot of a fixed
 * array.
 */
#include "export/export_index.h"

#include <string_view>

#include "core/text.h"
#include "export/html_fragments.h"
#include "export/output_file.h"
#include "export/output_layout.h"

namespace salvora {
namespace {

// The templates' fonts and colours, so the index looks like the pages it links to.
constexpr std::string_view kStyle = R"(  <style>
    :root { color-scheme: light; }
    * { box-sizing: border-box; }
    body { margin: 0; padding: 24px; background: #f3f4f6; color: #1f2933;
           font: 15px/1.45 "Segoe UI", "Noto Sans", "DejaVu Sans", Helvetica, Arial, sans-serif; }
    header { max-width: 960px; margin: 0 auto 16px; }
    h1 { margin: 0 0 4px; font-size: 22px; font-weight: 600; }
    h2 { margin: 20px 0 8px; font-size: 17px; font-weight: 600; }
    .sub { margin: 0; color: #52606d; font-size: 14px; }
    main { max-width: 960px; margin: 0 auto; background: #fff; border-radius: 10px;
           box-shadow: 0 1px 3px rgba(0, 0, 0, .12); padding: 16px; overflow-x: auto; }
    table { width: 100%; border-collapse: collapse; }
    th, td { padding: 8px 10px; border-bottom: 1px solid #e4e7eb; text-align: left;
             vertical-align: top; }
    td { overflow-wrap: anywhere; }
    td.n, th.n { text-align: right; white-space: nowrap; }
    th { background: #334e68; color: #fff; font-weight: 600; white-space: nowrap; }
    tbody tr:nth-child(even) td { background: #f5f7fa; }
    ul { margin: 0; padding-left: 18px; }
    a { color: #1f7ae0; }
    .more { color: #52606d; }
    .files { margin: 0 0 12px; }
    .failed li { color: #9b1c1c; }
    @media print {
      body { background: #fff; padding: 0; font-size: 11pt; }
      main { box-shadow: none; border-radius: 0; padding: 0; max-width: none; }
      th { background: #fff; color: #000; border-bottom: 2px solid #000; }
      tbody tr:nth-child(even) td { background: #fff; }
    }
  </style>
)";

void AppendPath(std::string& out, const std::filesystem::path& path) {
  // Paths the export formed are UTF-8; one that is not shows U+FFFD, never raw bytes.
  AppendHtml(out, Utf8ToUtf16(path.native()));
}

// The href comes from RelativeUrl, so it is percent-encoded and relative to the output root, and
// only the label is HTML-escaped here; a folder link gets a trailing slash, e.g. path
// "media/photos" gives href "media/photos/".
void AppendLink(std::string& out, const IndexLink& link) {
  out += "<a href=\"";
  out += RelativeUrl(link.path);
  if (link.folder) out += '/';
  out += "\">";
  AppendHtml(out, link.label);
  out += "</a>";
}

void AppendItem(std::string& out, const IndexItem& item) {
  out += "<li>";
  // Three shapes: without a name the links stand alone, comma-separated; a name with links becomes
  // the text of the first link; a name without links is plain text. An item with neither still
  // yields an empty list entry.
  if (item.name.empty()) {
    for (size_t i = 0; i < item.links.size(); ++i) {
      if (i > 0) out += ", ";
      AppendLink(out, item.links[i]);
    }
  } else if (!item.links.empty()) {
    // The name links to the first (the page); the others follow in brackets.
    IndexLink first = item.links.front();
    first.label = item.name;
    AppendLink(out, first);
    if (item.links.size() > 1) {
      out += " <span class=\"more\">(";
      for (size_t i = 1; i < item.links.size(); ++i) {
        if (i > 1) out += ", ";
        AppendLink(out, item.links[i]);
      }
      out += ")</span>";
    }
  } else {
    AppendHtml(out, item.name);
  }
  out += "</li>";
}

// "20150307090502" as "2015-03-07 09:05:02"; any other text as it is.
std::u16string ReadableStamp(const std::u16string& stamp) {
  if (stamp.size() != 14) return stamp;
  for (char16_t c : stamp) {
    if (c < u'0' || c > u'9') return stamp;
  }
  return stamp.substr(0, 4) + u"-" + stamp.substr(4, 2) + u"-" + stamp.substr(6, 2) + u" " +
         stamp.substr(8, 2) + u":" + stamp.substr(10, 2) + u":" + stamp.substr(12, 2);
}

}  // namespace

// Ids are 1-based: value 1 maps to categories[0] and value categories.size() to the last slot,
// while zero, negatives and larger values return null, which callers must check.
IndexCategory* ExportIndex::Category(CategoryId id) {
  const auto value = static_cast<int32_t>(id);
  if (value < 1 || value > static_cast<int32_t>(categories.size())) return nullptr;
  return &categories[static_cast<size_t>(value - 1)];
}

std::string BuildIndexPage(const ExportIndex& index) {
  // The source name is escaped once here, and the title string is reused in both <title> and <h1>,
  // so it must not be escaped again.
  std::string title = "Export";
  if (!index.sourceName.empty()) title += " of " + EscapeHtml(index.sourceName);
  // Totals over every category, including those that get no row; the header line and the empty-run
  // test use them.
  int32_t written = 0;
  int32_t deleted = 0;
  int32_t failed = 0;
  for (const IndexCategory& c : index.categories) {
    written += c.written;
    deleted += c.deleted;
    failed += c.failed;
  }

  std::string out;
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n";
  out += "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "  <title>" + title + ", run " + EscapeHtml(index.stamp) + "</title>\n";
  out += kStyle;
  out += "</head>\n<body>\n  <header>\n    <h1>" + title + "</h1>\n";
  out += "    <p class=\"sub\">Run " + EscapeHtml(index.stamp) + " (" +
         EscapeHtml(ReadableStamp(index.stamp)) + "): " + std::to_string(written) +
         " item(s) written, " + std::to_string(deleted) + " of them deleted, " +
         std::to_string(failed) + " failed</p>\n  </header>\n  <main>\n";

  if (!index.runFiles.empty()) {
    out += "    <p class=\"files\">Files of the whole run: ";
    for (size_t i = 0; i < index.runFiles.size(); ++i) {
      if (i > 0) out += ", ";
      AppendLink(out, index.runFiles[i]);
    }
    out += "</p>\n";
  }
  // Tested on the totals, matching the per-row skip below: when every category has written +
  // failed of zero the table would be empty, so one sentence replaces it.
  if (written + failed == 0) {
    out += "    <p>Nothing was exported in this run.</p>\n";
  } else {
    out +=
        "    <table class=\"index\">\n      <thead>\n        <tr><th>Category</th>"
        "<th class=\"n\">Written</th><th class=\"n\">Deleted</th><th class=\"n\">Failed</th>"
        "<th>Files</th></tr>\n      </thead>\n      <tbody>\n";
    for (size_t i = 0; i < index.categories.size(); ++i) {
      const IndexCategory& c = index.categories[i];
      if (c.written + c.failed == 0) continue;
      out += "        <tr><td>";
      // Row i takes its label from kAllCategories[i], which holds only while categories are laid
      // out in that order (slot = id value - 1).
      out += EscapeHtml8(CategoryTreeLabel(kAllCategories[i]));
      out += "</td><td class=\"n\">" + std::to_string(c.written) + "</td><td class=\"n\">" +
             std::to_string(c.deleted) + "</td><td class=\"n\">" + std::to_string(c.failed) +
             "</td><td>";
      if (!c.items.empty()) {
        out += "<ul>";
        for (const IndexItem& item : c.items) AppendItem(out, item);
        out += "</ul>";
      }
      out += "</td></tr>\n";
    }
    out += "      </tbody>\n    </table>\n";
  }

  if (!index.failures.empty()) {
    out += "    <h2>Not written</h2>\n    <ul class=\"failed\">\n";
    for (const IndexFailure& f : index.failures) {
      out += "      <li>";
      AppendPath(out, f.path);
      out += ": ";
      AppendHtml(out, f.reason);
      out += "</li>\n";
    }
    out += "    </ul>\n";
  }
  out += "  </main>\n</body>\n</html>\n";
  return out;
}

int WriteIndexPages(const std::filesystem::path& root, const ExportIndex& index) {
  const std::string page = BuildIndexPage(index);
  // The run's own page comes first; if it fails, its errno is returned at once and the page at
  // IndexPagePath keeps whatever it held before.
  if (int rc = ReplaceFileAtomically(RunIndexPagePath(root, index.stamp), page); rc != 0) {
    return rc;
  }
  return ReplaceFileAtomically(IndexPagePath(root), page);
}

}  // namespace salvora
