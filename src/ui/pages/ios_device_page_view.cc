/*
 * Loads the device page's layout into the host, connects three buttons straight to the logic's
 * actions, and follows the logic's pageChanged and deviceInfoChanged signals to switch the stack's
 * page and rewrite the device label. If the layout cannot be loaded, the constructor returns
 * before any control is found or any signal is connected.
 */
#include "ui/pages/ios_device_page_view.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "ui/language_apply.h"
#include "ui/layout_loader.h"
#include "ui/pages/ios_device_vrt_wnd.h"
#include "ui/pages/svg_label_image.h"

namespace salvora::ui {
namespace {
const char kSection[] = "PageIosDevice";
}  // namespace

CIosDevicePageView::CIosDevicePageView(QWidget* host, CIosDeviceVrtWnd& logic)
    : QObject(host), logic_(logic) {
  root_ = LoadLayoutInto(QStringLiteral("PageIosDevice"), host);
  // Without a root the logic's signals are never connected, and ApplyTexts returns early.
  if (root_ == nullptr) return;
  CSvgLabelImage::AttachAll(root_);

  tab_ = FindControl<QStackedWidget>(root_, QStringLiteral("TabIosDevice"));
  deviceInfo_ = FindControl<QLabel>(root_, QStringLiteral("IphoneInfo"));
  // Plain text, so the device text is never read as rich text.
  if (deviceInfo_ != nullptr) deviceInfo_->setTextFormat(Qt::PlainText);

  auto bind = [this](const char* name, void (CIosDeviceVrtWnd::*action)()) {
    // A button missing from the layout is skipped.
    if (auto* button = FindControl<QPushButton>(root_, QLatin1String(name))) {
      connect(button, &QPushButton::clicked, &logic_, action);
    }
  };
  bind("BtnAppleUrl", &CIosDeviceVrtWnd::OpenAppleUrl);
  bind("BtnItunesRetry", &CIosDeviceVrtWnd::Retry);
  bind("BtnDeviceScan", &CIosDeviceVrtWnd::Scan);

  connect(&logic_, &CIosDeviceVrtWnd::pageChanged, this, &CIosDevicePageView::ShowPage);
  connect(&logic_, &CIosDeviceVrtWnd::deviceInfoChanged, this, &CIosDevicePageView::ShowDeviceInfo);

  // ApplyTexts also rewrites the device label, so the texts and the label are set before the first
  // page is shown.
  ApplyTexts();
  ShowPage(logic_.PageIndex());
}

void CIosDevicePageView::ApplyTexts() {
  if (root_ == nullptr) return;
  ApplyLanguageSection(root_, kSection);
  ShowDeviceInfo(logic_.DeviceInfoText());
}

void CIosDevicePageView::ShowPage(int page) {
  // A page outside the stack's range is ignored.
  if (tab_ != nullptr && page >= 0 && page < tab_->count()) tab_->setCurrentIndex(page);
}

void CIosDevicePageView::ShowDeviceInfo(const QString& text) {
  if (deviceInfo_ == nullptr) return;
  deviceInfo_->setText(text);
  // A screen reader reads the device; before there is one, what the label is for.
  deviceInfo_->setAccessibleName(text.isEmpty() ? deviceInfo_->objectName() : text);
}

}  // namespace salvora::ui
