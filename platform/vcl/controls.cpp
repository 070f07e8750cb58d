/*
 * Places Qt widgets by pixel bounds and keeps them anchored as their parent resizes. Setting
 * bounds or anchors records the distances to the parent's right and bottom edges, and
 * ParentResized later works the new geometry out from these. Labels, panels and buttons each
 * create their widget, hand it to TControl and keep a typed pointer to the same object.
 */
#include "platform/vcl/controls.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
constexpr int kGlyphSize = 32;

QIcon DrawGlyph(Vcl::Glyph glyph) {
  QPixmap pixmap(kGlyphSize, kGlyphSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The folder and the door are outlined with this pen; the other glyphs replace it with a thick
  // coloured one.
  p.setPen(QPen(QColor(40, 40, 40), 2));
  switch (glyph) {
    case Vcl::Glyph::Open:  // a folder
      p.setBrush(QColor(240, 200, 80));
      p.drawRect(4, 10, 24, 16);
      p.drawRect(4, 6, 10, 4);
      break;
    case Vcl::Glyph::Add:  // a green plus
      p.setPen(QPen(QColor(30, 150, 50), 6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(16, 6, 16, 26);
      p.drawLine(6, 16, 26, 16);
      break;
    case Vcl::Glyph::Delete:  // a red minus
      p.setPen(QPen(QColor(200, 40, 40), 6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(6, 16, 26, 16);
      break;
    case Vcl::Glyph::DeleteAll:  // a red cross
      p.setPen(QPen(QColor(200, 40, 40), 5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(8, 8, 24, 24);
      p.drawLine(24, 8, 8, 24);
      break;
    case Vcl::Glyph::Exit: {  // a door with an arrow
      p.setBrush(QColor(150, 110, 70));
      p.drawRect(6, 4, 14, 24);
      p.setPen(QPen(QColor(30, 90, 200), 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(14, 16, 28, 16);
      p.drawLine(28, 16, 23, 11);
      p.drawLine(28, 16, 23, 21);
      break;
    }
  }
  return QIcon(pixmap);
}
}  // namespace

void TControl::SetBounds(int left, int top, int width, int height) {
  widget_->setGeometry(left, top, width, height);
  RecordMargins();
}

// Margins are taken again so that the new anchors hold from where the control stands now.
void TControl::SetAnchors(int anchors) {
  anchors_ = anchors;
  RecordMargins();
}

// Without a parent there is nothing to measure against, and the earlier margins stay.
void TControl::RecordMargins() {
  const QWidget* parent = widget_->parentWidget();
  if (!parent) return;
  rightMargin_ = parent->width() - (widget_->x() + widget_->width());
  bottomMargin_ = parent->height() - (widget_->y() + widget_->height());
}

// A control at left 10, 300 wide in a parent 400 wide has a right margin of 90. When the parent
// grows to 500, left and right anchors together make it 400 wide, while right alone moves it to
// left 110.
void TControl::ParentResized(int clientWidth, int clientHeight) {
  int left = widget_->x(), top = widget_->y(), width = widget_->width(), height = widget_->height();
  if (anchors_ & Vcl::akRight) {
    if (anchors_ & Vcl::akLeft) width = clientWidth - rightMargin_ - left;
    else left = clientWidth - rightMargin_ - width;
  }
  if (anchors_ & Vcl::akBottom) {
    if (anchors_ & Vcl::akTop) height = clientHeight - bottomMargin_ - top;
    else top = clientHeight - bottomMargin_ - height;
  }
  // Goes to the widget directly, not through SetBounds, so the recorded margins stay the reference
  // for the next resize.
  widget_->setGeometry(left, top, width, height);
}

TLabel::TLabel(QWidget* parent) : TControl(new QLabel(parent)) {
  label_ = static_cast<QLabel*>(Widget());
}

void TLabel::SetCaption(const QString& text) {
  // Taken before adjustSize changes the width: a right-aligned label at 100, 50 wide, that grows
  // to 80 moves to 70, its right edge still at 150.
  const int right = Left() + Width();
  label_->setText(text);
  label_->adjustSize();
  if (label_->alignment() & Qt::AlignRight) label_->move(right - label_->width(), Top());
}

void TLabel::SetRightAligned(bool on) {
  label_->setAlignment(on ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter));
}

TPanel::TPanel(QWidget* parent) : TControl(new QFrame(parent)) {
  frame_ = static_cast<QFrame*>(Widget());
  frame_->setFrameStyle(QFrame::Box | QFrame::Plain);
  frame_->setLineWidth(1);
}

TBitBtn::TBitBtn(QWidget* parent, Vcl::Glyph glyph) : TControl(new QToolButton(parent)) {
  button_ = static_cast<QToolButton*>(Widget());
  button_->setIcon(DrawGlyph(glyph));
  button_->setIconSize(QSize(kGlyphSize, kGlyphSize));
  button_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // A click takes the focus, as a button's does: a cell or memo being edited commits first.
  button_->setFocusPolicy(Qt::StrongFocus);
  // OnClick is looked up at each click, so it may be set or replaced after construction, or left
  // empty.
  QObject::connect(button_, &QToolButton::clicked, [this] {
    if (OnClick) OnClick();
  });
}

void TBitBtn::SetCaption(const QString& text) { button_->setText(text); }

// Goes through Qt's own click, so OnClick runs by the same signal as for a mouse press.
void TBitBtn::Click() {
  if (button_->isEnabled()) button_->click();
}
