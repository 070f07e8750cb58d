// Visual controls over Qt widgets: position and size in pixels of the
// parent's client area, anchors, enabled state, captions.
#pragma once
#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <functional>

namespace Vcl {
// Anchor sides; a control anchored left and right stretches with its parent.
enum Anchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
// The button glyphs the program draws itself.
enum class Glyph { Open, Add, Delete, DeleteAll, Exit };
}  // namespace Vcl

// A control: a widget with bounds and anchors kept as the parent resizes.
class TControl {
 public:
  explicit TControl(QWidget* widget) : widget_(widget) {}
  virtual ~TControl() = default;
  QWidget* Widget() const { return widget_; }
  int Left() const { return widget_->x(); }
  int Top() const { return widget_->y(); }
  int Width() const { return widget_->width(); }
  int Height() const { return widget_->height(); }
  void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
  void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
  void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
  void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
  // Moves and sizes the control and records its distances to the parent's edges.
  void SetBounds(int left, int top, int width, int height);
  // Sets the anchors (Vcl::Anchor bits); the default is left and top.
  void SetAnchors(int anchors);
  // Re-places the control for its parent's new client size.
  void ParentResized(int clientWidth, int clientHeight);
  bool Enabled() const { return widget_->isEnabled(); }
  void SetEnabled(bool on) { widget_->setEnabled(on); }

 private:
  void RecordMargins();
  QWidget* widget_;
  int anchors_ = Vcl::akLeft | Vcl::akTop;
  int rightMargin_ = 0;
  int bottomMargin_ = 0;
};

// A static caption.
class TLabel : public TControl {
 public:
  explicit TLabel(QWidget* parent);
  void SetCaption(const QString& text);
  QString Caption() const { return label_->text(); }
  // Right alignment keeps the caption's right edge in place.
  void SetRightAligned(bool on);

 private:
  QLabel* label_;
};

// A framed panel holding other controls.
class TPanel : public TControl {
 public:
  explicit TPanel(QWidget* parent);
  QFrame* Frame() const { return frame_; }

 private:
  QFrame* frame_;
};

// A push button with a drawn 32x32 glyph above a word-wrapped caption.
class TBitBtn : public TControl {
 public:
  TBitBtn(QWidget* parent, Vcl::Glyph glyph);
  void SetCaption(const QString& text);
  QString Caption() const { return button_->text(); }
  std::function<void()> OnClick;
  // Presses the button as a click does (nothing when disabled).
  void Click();
  QToolButton* Button() const { return button_; }

 private:
  QToolButton* button_;
};
