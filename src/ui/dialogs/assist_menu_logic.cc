/*
 * Carries out the assist menu's effects without any widget. LinkFor() maps an entry name to a web
 * page, Choose() opens that page or requests closing, and ChooseLanguage() changes the settings
 * and notifies the main window. The constructor fills in defaults for empty callbacks, so Choose()
 * can always call them, while tests pass their own to observe the effects.
 */
#include "ui/dialogs/assist_menu_logic.h"

#include <QDesktopServices>
#include <QPointer>

#include <utility>

#include "core/language_settings.h"
#include "ui/dialogs/web_links.h"
#include "ui/qt_text.h"
#include "ui/ui_events.h"

namespace salvora::ui {

CAssistMenuLogic::CAssistMenuLogic(QWidget* main_window, UrlOpener open_url,
                                   CloseRequest request_close)
    : main_window_(main_window),
      open_url_(std::move(open_url)),
      request_close_(std::move(request_close)) {
  if (!open_url_) {
    open_url_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  }
  if (!request_close_) {
    // A QPointer rather than the raw pointer lets the request see a destroyed window; a null
    // main_window makes the request do nothing.
    QPointer<QWidget> window(main_window);
    request_close_ = [window] {
      // Queued: the menu finishes closing first; dropped if the window is gone by then.
      if (window != nullptr) {
        QMetaObject::invokeMethod(
            window, [window] { window->close(); }, Qt::QueuedConnection);
      }
    };
  }
}

QUrl CAssistMenuLogic::LinkFor(const QString& entry) {
  if (entry == QLatin1String("item_help")) return QUrl(QString::fromLatin1(WebLinks::kGuidePage));
  if (entry == QLatin1String("item_faq")) return QUrl(QString::fromLatin1(WebLinks::kProductPage));
  // About and support share one page.
  if (entry == QLatin1String("item_about") || entry == QLatin1String("item_support")) {
    return QUrl(QString::fromLatin1(WebLinks::kSupportPage));
  }
  return QUrl();
}

bool CAssistMenuLogic::IsHiddenEntry(const QString& entry) {
  return entry == QLatin1String("item_faq") || entry == QLatin1String("item_language");
}

std::vector<CAssistMenuLogic::LanguageEntry> CAssistMenuLogic::LanguageEntries() {
  const LanguageSettings& settings = LanguageSettings::Get();
  const std::string current = settings.CurrentLanguage();
  std::vector<LanguageEntry> entries;
  for (const LanguageSettings::Language& language : settings.Languages()) {
    // Entries are marked by name equality, so when the current language matches no listed name, no
    // entry is checked.
    entries.push_back({language.name, ToQString(language.menu_text), language.name == current});
  }
  return entries;
}

bool CAssistMenuLogic::Choose(const QString& entry) {
  // The link is tried first, so only entries without a page reach the exit check; item_language
  // and unknown names return false.
  if (const QUrl url = LinkFor(entry); !url.isEmpty()) {
    open_url_(url);
    return true;
  }
  if (entry == QLatin1String("item_exit")) {
    request_close_();
    return true;
  }
  return false;
}

int CAssistMenuLogic::ChooseLanguage(const std::string& name) {
  const int rc = LanguageSettings::Get().SetLanguage(name);
  // A failed SetLanguage returns its code at once, and nothing is posted.
  if (rc != 0) return rc;
  PostMainWndMessage(main_window_, WM_LANGUAGE_CHANGED);
  return 0;
}

}  // namespace salvora::ui
