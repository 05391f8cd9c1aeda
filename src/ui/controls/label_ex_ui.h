// "LabelEx": the label of a message bubble's body. It paints its own text inside
// its contents rectangle less its margin, in the palette's text colour (the disabled text
// colour when disabled), with exactly the text flags set on it (the bubbles use
// Qt::TextWordWrap) and the control's font. The text is plain unless the label is marked
// formatted (the layout's "showhtml"): then it is drawn as rich text through QTextDocument.
#pragma once

#include <QLabel>
#include <QSize>
#include <QString>

namespace salvora::ui {

class CLabelExUI : public QLabel {
  Q_OBJECT
  Q_CLASSINFO("LayoutName", "LabelEx")
  Q_CLASSINFO("ClassName", "LabelExUI")
  Q_PROPERTY(bool showhtml READ ShowHtml WRITE SetShowHtml)
  // Qt::AlignmentFlag | Qt::TextFlag values, as given to QPainter::drawText.
  Q_PROPERTY(int textflags READ TextFlags WRITE SetTextFlags)

 public:
  // Plain text, left aligned and vertically centred, no word wrap.
  explicit CLabelExUI(QWidget* parent = nullptr);

  bool ShowHtml() const { return show_html_; }
  void SetShowHtml(bool show_html);
  int TextFlags() const { return text_flags_; }
  void SetTextFlags(int flags);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The rectangle the text is drawn in, and the size the text needs within `width` (a
  // negative width: unlimited).
  QRect TextRect() const;
  QSize TextSize(int width) const;
  QSize ExtraSize() const;  // contents margins, frame and margin on both sides

  bool show_html_ = false;
  int text_flags_ = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace salvora::ui
