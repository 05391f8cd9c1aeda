#include "ui/dialogs/pop_up_wnd.h"

#include <QAbstractButton>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "ui/dialogs/svg_icon.h"
#include "ui/language_apply.h"
#include "ui/layout_loader.h"
#include "ui/message_box_kind.h"

namespace salvora::ui {
namespace {

constexpr int kBorderWidth = 1;
constexpr const char* kCaptionRole = "popupTitle";

}  // namespace

CPopUpWnd::CPopUpWnd(const QString& layout_name, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      layout_name_(layout_name),
      owner_(owner),
      border_color_(0xC4, 0xCB, 0xD5) {
  setObjectName(QStringLiteral("UIPopUpWnd"));
  setWindowTitle(QString());
  setSizeGripEnabled(false);

  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(kBorderWidth, kBorderWidth, kBorderWidth, kBorderWidth);
  frame->setSpacing(0);
  layout_root_ = LoadLayout(layout_name, this);
  if (layout_root_ == nullptr) return;
  frame->addWidget(layout_root_);

  for (QFrame* candidate : layout_root_->findChildren<QFrame*>()) {
    if (candidate->property("role").toString() == QLatin1String(kCaptionRole)) {
      caption_ = candidate;
      caption_->installEventFilter(this);
      break;
    }
  }
  for (QAbstractButton* button : layout_root_->findChildren<QAbstractButton*>()) {
    // No button is a default one: Enter must not end a popup behind the person's back.
    if (auto* push = qobject_cast<QPushButton*>(button)) {
      push->setAutoDefault(false);
      push->setDefault(false);
    }
    connect(button, &QAbstractButton::clicked, this,
            [this, button] { HandleClick(button->objectName()); });
  }
}

CPopUpWnd::~CPopUpWnd() = default;

void CPopUpWnd::ShowPopup(int width, int height) {
  EnsureInitialized();
  ensurePolished();
  ApplySvgIcons(this);
  QLayout* frame = layout();
  frame->activate();
  const QSize minimum = minimumSize().expandedTo(frame->totalMinimumSize());
  const int w = std::max(width, minimum.width());
  int h = std::max(height, minimum.height());
  // A long message wraps; the popup grows so that none of it is cut off.
  if (frame->hasHeightForWidth()) h = std::max(h, frame->totalHeightForWidth(w));
  QSize size(w, h);
  if (const QScreen* screen = owner_ != nullptr ? owner_->screen() : this->screen()) {
    size = size.boundedTo(screen->availableGeometry().size());
  }
  resize(size);
  CentreOnOwner();
}

int CPopUpWnd::ShowModal() {
  EnsureInitialized();
  const int code = exec();
  return code == kCloseOk ? kCloseOk : kCloseCancel;
}

void CPopUpWnd::Close(int code) { done(code); }

void CPopUpWnd::done(int code) {
  close_code_ = code;
  dragging_ = false;
  QDialog::done(code);
}

void CPopUpWnd::reject() { OnEscape(); }

void CPopUpWnd::ApplyTexts(const std::string& section) { ApplyLanguageSection(this, section); }

void CPopUpWnd::setBorderColor(const QColor& color) {
  border_color_ = color;
  update();
}

bool CPopUpWnd::OnControlClicked(const QString& /*name*/) { return false; }

void CPopUpWnd::OnEscape() { Close(kCloseCancel); }

void CPopUpWnd::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      event->accept();
      OnEscape();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      event->accept();
      // Only a button that has the keyboard focus reacts: the keyboard path to every button
      // (Tab, then Space or Enter), without a default button that Enter would press.
      auto* button = qobject_cast<QAbstractButton*>(focusWidget());
      if (button != nullptr && button->isEnabled() && button->isVisible() && isAncestorOf(button) &&
          event->modifiers() == Qt::NoModifier) {
        button->click();
      }
      return;
    }
    default:
      QDialog::keyPressEvent(event);
  }
}

void CPopUpWnd::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Four filled strips rather than a stroked rectangle: exact at every pixel density.
  QPainter painter(this);
  const QRect r = rect();
  painter.fillRect(QRect(r.left(), r.top(), r.width(), kBorderWidth), border_color_);
  painter.fillRect(QRect(r.left(), r.bottom() - kBorderWidth + 1, r.width(), kBorderWidth),
                   border_color_);
  painter.fillRect(QRect(r.left(), r.top(), kBorderWidth, r.height()), border_color_);
  painter.fillRect(QRect(r.right() - kBorderWidth + 1, r.top(), kBorderWidth, r.height()),
                   border_color_);
}

void CPopUpWnd::showEvent(QShowEvent* event) {
  EnsureInitialized();
  ApplySvgIcons(this);  // the style sheet has been applied by now
  QDialog::showEvent(event);
}

bool CPopUpWnd::event(QEvent* event) {
  const bool result = QDialog::event(event);
  // Another screen may have another pixel density, and a new style another glyph colour.
  if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::StyleChange) {
    ApplySvgIcons(this);
  }
  return result;
}

bool CPopUpWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == caption_ && HandleCaptionMouse(event)) return true;
  return QDialog::eventFilter(watched, event);
}

bool CPopUpWnd::HandleCaptionMouse(QEvent* event) {
  // Buttons on the caption take their own presses; only presses on the bare caption (or on
  // its title, which lets them through) reach here.
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      QWindow* window = windowHandle();
      if (window != nullptr && window->startSystemMove()) return true;
      dragging_ = true;
      drag_offset_ = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!dragging_ || !(mouse->buttons() & Qt::LeftButton)) return false;
      move(mouse->globalPosition().toPoint() - drag_offset_);
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (!dragging_) return false;
      dragging_ = false;
      return true;
    default:
      return false;
  }
}

void CPopUpWnd::EnsureInitialized() {
  if (initialized_) return;
  initialized_ = true;
  // The popup itself holds the focus when it opens, so an Enter typed a moment too late
  // presses nothing; Tab reaches the controls. A derived popup may move the focus.
  setFocus(Qt::OtherFocusReason);
  OnInitialize();
}

void CPopUpWnd::HandleClick(const QString& name) {
  if (OnControlClicked(name)) return;
  if (name == QLatin1String("closebtn") || name == QLatin1String("cancelbtn")) {
    Close(kCloseCancel);
  } else if (name == QLatin1String("okbtn")) {
    Close(kCloseOk);
  }
}

void CPopUpWnd::CentreOnOwner() {
  QWidget* owner_window = owner_ != nullptr ? owner_->window() : nullptr;
  const QScreen* screen = owner_window != nullptr ? owner_window->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::screenAt(QCursor::pos());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  const QRect area = owner_window != nullptr && owner_window->isVisible()
                         ? owner_window->frameGeometry()
                         : available;
  QRect box(QPoint(0, 0), frameGeometry().size());
  box.moveCenter(area.center());
  // Keep the whole popup, its caption first, on the screen.
  if (!available.isEmpty()) {
    box.moveLeft(std::clamp(box.left(), available.left(),
                            std::max(available.left(), available.right() - box.width() + 1)));
    box.moveTop(std::clamp(box.top(), available.top(),
                           std::max(available.top(), available.bottom() - box.height() + 1)));
  }
  move(box.topLeft());
}

}  // namespace salvora::ui
