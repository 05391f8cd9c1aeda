// The device page's widgets bound to its logic (ios_device_vrt_wnd.h): the layout
// "PageIosDevice" with `TabIosDevice` (a stack of three pages), the device label `IphoneInfo`
// and the buttons `BtnAppleUrl`, `BtnItunesRetry` and `BtnDeviceScan`.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

namespace salvora::ui {

class CIosDeviceVrtWnd;

class CIosDevicePageView : public QObject {
  Q_OBJECT
 public:
  // Builds the layout "PageIosDevice" into `host` (which owns the view), applies the texts
  // of "PageIosDevice" and shows the logic's current state. Without the layout the host stays
  // empty and the logic runs on unseen.
  CIosDevicePageView(QWidget* host, CIosDeviceVrtWnd& logic);

  // Applies the texts of "PageIosDevice" again (the language changed).
  void ApplyTexts();

  // The layout's top widget (the page "IosDeviceVtrWnd"); null when it could not be built.
  [[nodiscard]] QWidget* root() const { return root_; }

 private:
  void ShowPage(int page);
  void ShowDeviceInfo(const QString& text);

  CIosDeviceVrtWnd& logic_;
  QPointer<QWidget> root_;
  QPointer<QStackedWidget> tab_;
  QPointer<QLabel> deviceInfo_;
};

}  // namespace salvora::ui
