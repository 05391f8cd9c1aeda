// The base of the program's popups (message boxes, the password popup, the preview and print
// windows): a frameless dialog built from a layout, with the program's own caption area.
//
// The popup draws its own 1 px border and can be moved by its caption area, the `QFrame` of the
// layout whose `role` is "popupTitle" (anywhere on it except over its buttons). Every popup
// ends with a close code: kCloseOk (1) or kCloseCancel (2). Clicks on `closebtn` and
// `cancelbtn` end it with kCloseCancel and a click on `okbtn` with kCloseOk, unless the derived
// class handles the control itself; Escape (and the window manager's close) end it with
// kCloseCancel through OnEscape(), which a derived popup may override to ask first. Enter has
// no meaning of its own: it only presses a button the person has moved the focus to, and
// does nothing anywhere else (so Enter in an edit never closes the popup). The popup itself
// holds the focus when it opens.
//
// Pictures named by a control's "svgIcon" property are drawn for the screen's pixel density
// (svg_icon.h).
//
// The creator builds the popup, calls ShowPopup() and ShowModal(), reads its results and then
// destroys it. Without ShowModal() the popup can be driven directly (tests): show() it, click
// its buttons and read CloseCode().
#pragma once

#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QString>

#include <string>

class QFrame;

namespace salvora::ui {

class CPopUpWnd : public QDialog {
  Q_OBJECT
  // The colour of the 1 px window border; a style sheet sets it with
  // "qproperty-borderColor". The default suits a light window.
  Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)

 public:
  // Builds the popup from the layout `layout_name` (":/layouts/<layout_name>.ui") and
  // remembers `owner` (may be null), which it is centred on and stays above. A missing layout
  // leaves the popup without controls; it still closes with Escape.
  CPopUpWnd(const QString& layout_name, QWidget* owner);
  ~CPopUpWnd() override;

  // Runs the derived class's initialisation (once), sizes the popup to width x height
  // device-independent pixels, grown where its layout needs more (its minimum size, wrapped
  // texts), and centres it on the owner's window, or on the screen without an owner. Does not
  // show the popup.
  void ShowPopup(int width, int height);

  // Shows the popup modally until it closes. Returns its close code, kCloseOk or
  // kCloseCancel.
  int ShowModal();

  // Ends the popup with `code` (kCloseOk or kCloseCancel).
  void Close(int code);

  // The code the popup closed with; 0 while it has not closed.
  [[nodiscard]] int CloseCode() const { return close_code_; }

  // Sets the texts of the popup's controls from the language section `section`.
  void ApplyTexts(const std::string& section);

  [[nodiscard]] const QString& LayoutName() const { return layout_name_; }
  // The root widget of the loaded layout; null when the layout is missing.
  [[nodiscard]] QWidget* LayoutRoot() const { return layout_root_; }
  [[nodiscard]] QWidget* Owner() const { return owner_; }

  [[nodiscard]] QColor borderColor() const { return border_color_; }
  void setBorderColor(const QColor& color);

  // Every way out ends here and records the code (accept() gives kCloseOk).
  void done(int code) override;
  // QDialog's own cancel path (the window manager's close): goes through OnEscape().
  void reject() override;

 protected:
  // Called once, before the popup is first sized or shown: the derived class fills its
  // controls here (its own fields are set by then). The popup itself has the focus at this
  // point; a derived popup may give it to one of its controls.
  virtual void OnInitialize() {}
  // A click on the button named `name`. Returns true when the derived class handled it; the
  // base then does nothing more.
  virtual bool OnControlClicked(const QString& name);
  // Escape or the window manager's close; the default ends the popup with kCloseCancel.
  virtual void OnEscape();

  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Centres the popup on its owner's window (on the screen when it has none), keeping the
  // whole popup, its caption first, on the screen. Popups that change their size call it again.
  void CentreOnOwner();

 private:
  void EnsureInitialized();
  void HandleClick(const QString& name);
  [[nodiscard]] bool HandleCaptionMouse(QEvent* event);

  QString layout_name_;
  QWidget* owner_;
  QWidget* layout_root_ = nullptr;
  QFrame* caption_ = nullptr;
  QColor border_color_;
  int close_code_ = 0;
  bool initialized_ = false;
  // Moving by the caption where the platform cannot move the window itself.
  bool dragging_ = false;
  QPoint drag_offset_;
};

}  // namespace salvora::ui
