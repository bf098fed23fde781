#include "ui/canvas.h"

#include "image/jpeg/jpeg_region.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// A size or a part in the screen's own pixels at a scale of `ratio` (1.5 on a display scaled to
// 150 %): pictures are decoded for those, so that they are drawn sharp, pixel for pixel.
QSize in_pixels(QSize size, qreal ratio)
{
    return (QSizeF(size) * ratio).toSize();
}

QRect in_pixels(const QRect& part, qreal ratio)
{
    return QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio).toAlignedRect();
}

}  // namespace

Picture Picture::from_bytes(const QByteArray& bytes)
{
    Picture picture;
    picture.size_ = jpeg_size(bytes);
    if (!picture.size_.isEmpty()) {
        picture.jpeg_ = bytes;  // shares the bytes, copies nothing
        return picture;
    }
    if (!bytes.isEmpty())
        picture.image_ = QImage::fromData(bytes);
    picture.size_ = picture.image_.size();
    return picture;
}

bool Picture::same_as(const Picture& other) const
{
    return size_ == other.size_ && jpeg_ == other.jpeg_ && image_ == other.image_;
}

Picture::Piece Picture::piece(QSize shown, QRect part) const
{
    if (!jpeg_.isEmpty()) {
        JpegRegion region = decode_jpeg_region(jpeg_, shown, part);
        return {std::move(region.pixels), region.place};
    }
    return {image_, QRectF(QPointF(0, 0), QSizeF(shown))};
}

CanvasWidget::CanvasWidget(QWidget* parent)
    : QWidget(parent), decoded_([this](DecodedPiece done) {
          --decodes_pending_;
          piece_ready(done.id, done.piece, done.shown, done.stopped);
      })
{
}

CanvasWidget::~CanvasWidget()
{
    std::vector<Drawing> all = std::move(drawings_);
    all.push_back(std::move(background_));
    forget(all);
}

// Decodes asked for these drawings are not needed any more.
void CanvasWidget::forget(std::vector<Drawing>& drawings)
{
    for (Drawing& drawing : drawings)
        if (drawing.asked_stop)
            drawing.asked_stop->store(true);
    drawings.clear();
}

void CanvasWidget::set_background(const QByteArray& bytes)
{
    std::vector<Drawing> old;
    old.push_back(std::move(background_));
    forget(old);
    background_ = Drawing();
    background_.picture = Picture::from_bytes(bytes);
    background_.place = QRectF(0, 0, 1, 1);
    background_.id = ++last_id_;
    update();
}

void CanvasWidget::draw(const Picture& picture, const QRect& place)
{
    if (picture.is_empty() || width() <= 0 || height() <= 0)
        return;
    const QRectF fraction(double(place.x()) / width(), double(place.y()) / height(),
                          double(place.width()) / width(), double(place.height()) / height());
    draw_at(picture, fraction);
}

void CanvasWidget::draw_at(const Picture& picture, const QRectF& fraction)
{
    if (picture.is_empty())
        return;
    // Drawing the very picture that is already there changes nothing on screen.
    if (!drawings_.empty() && drawings_.back().picture.same_as(picture) && drawings_.back().place == fraction)
        return;
    Drawing drawing;
    drawing.picture = picture;
    drawing.place = fraction;
    drawing.id = ++last_id_;
    // An opaque picture over the whole canvas hides everything drawn before it. What was decoded
    // of the last one stands in until the new one's part is decoded.
    if (fraction.contains(QRectF(0, 0, 1, 1))) {
        if (!drawings_.empty() && drawings_.back().place == fraction && !drawings_.back().piece.isNull()) {
            drawing.piece = drawings_.back().piece;
            drawing.piece_place = drawings_.back().piece_place;
            drawing.piece_is_stand_in = true;
        }
        forget(drawings_);
    }
    drawings_.push_back(std::move(drawing));
    update(QRectF(fraction.x() * width(), fraction.y() * height(), fraction.width() * width(),
                  fraction.height() * height())
               .toAlignedRect());
}

QRect CanvasWidget::visible_rect() const
{
    const QWidget* parent = parentWidget();
    return parent ? rect().intersected(QRect(mapFromParent(QPoint(0, 0)), parent->size())) : rect();
}

bool CanvasWidget::covered_by_drawing() const
{
    return !drawings_.empty() && drawings_.front().place.contains(QRectF(0, 0, 1, 1));
}

// Whether the kept piece covers `needed` of the picture shown at `shown`, sharp enough: at least
// one decoded pixel per pixel on screen (or all the picture has), and no more than two, beyond
// which smooth scaling would lose detail.
bool CanvasWidget::piece_serves(const Drawing& drawing, QSize shown, const QRect& needed)
{
    if (drawing.piece.isNull())
        return false;
    const QRectF need(double(needed.x()) / shown.width(), double(needed.y()) / shown.height(),
                      double(needed.width()) / shown.width(), double(needed.height()) / shown.height());
    const double pixels_per_pixel = drawing.piece.width() / (drawing.piece_place.width() * shown.width());
    const bool full_resolution = drawing.piece.width() >= drawing.piece_place.width() * drawing.picture.size().width();
    return drawing.piece_place.contains(need) && pixels_per_pixel <= 2.0 &&
           (pixels_per_pixel >= 1.0 || full_resolution);
}

void CanvasWidget::paint(QPainter& painter, Drawing& drawing, const QRect& exposed)
{
    const QRectF& f = drawing.place;
    const QRect target = QRectF(f.x() * width(), f.y() * height(), f.width() * width(), f.height() * height())
                             .toAlignedRect();
    const QRect needed = exposed.intersected(target).translated(-target.topLeft());
    if (needed.isEmpty() || drawing.picture.is_empty())
        return;
    const QSize shown = target.size();
    const qreal ratio = devicePixelRatioF();
    if (drawing.piece_is_stand_in || !piece_serves(drawing, in_pixels(shown, ratio), in_pixels(needed, ratio)))
        ask_for_piece(drawing, target, needed);
    if (drawing.piece.isNull())
        return;
    const QRectF& p = drawing.piece_place;
    painter.drawImage(QRectF(target.x() + p.x() * shown.width(), target.y() + p.y() * shown.height(),
                             p.width() * shown.width(), p.height() * shown.height()),
                      drawing.piece);
}

// Decodes all that shows of this drawing and a margin around it at once, so that later exposures
// (a panel dragged across, a small zoom step) are painted from what is kept. Sizes and parts are
// in the screen's pixels from here on.
void CanvasWidget::ask_for_piece(Drawing& drawing, const QRect& target, const QRect& needed)
{
    const qreal ratio = devicePixelRatioF();
    const QSize shown = in_pixels(target.size(), ratio);
    if (drawing.asked_stop && drawing.asked_shown == shown && drawing.asked_part.contains(in_pixels(needed, ratio)))
        return;  // on its way
    const QRect visible = visible_rect().intersected(target).translated(-target.topLeft());
    const QRect margin = visible.adjusted(-visible.width() / 8, -visible.height() / 8, visible.width() / 8,
                                          visible.height() / 8);
    const QRect part = in_pixels(margin.united(needed), ratio).intersected(QRect(QPoint(0, 0), shown));
    if (!drawing.picture.decodes_pieces()) {
        keep_piece(drawing, drawing.picture.piece(shown, part), shown);  // nothing to decode
        return;
    }
    if (drawing.asked_stop)
        drawing.asked_stop->store(true);
    drawing.asked_stop = std::make_shared<std::atomic<bool>>(false);
    drawing.asked_shown = shown;
    drawing.asked_part = part;
    ++decodes_pending_;
    decoder_.run(
        [this, id = drawing.id, picture = drawing.picture, shown, part](const std::atomic<bool>& stop) {
            Picture::Piece piece = stop.load() ? Picture::Piece{} : picture.piece(shown, part);
            decoded_.post({id, std::move(piece), shown, stop.load()});
        },
        drawing.asked_stop);
}

CanvasWidget::Drawing* CanvasWidget::drawing_named(std::uint64_t id)
{
    if (background_.id == id)
        return &background_;
    const auto found = std::find_if(drawings_.begin(), drawings_.end(), [id](const Drawing& d) { return d.id == id; });
    return found == drawings_.end() ? nullptr : &*found;
}

void CanvasWidget::piece_ready(std::uint64_t id, const Picture::Piece& piece, QSize shown, bool stopped)
{
    Drawing* drawing = drawing_named(id);
    if (drawing == nullptr || stopped || drawing->asked_shown != shown)
        return;  // a newer part was asked for
    keep_piece(*drawing, piece, shown);
    drawing->asked_stop.reset();
    update();
}

void CanvasWidget::keep_piece(Drawing& drawing, const Picture::Piece& piece, QSize shown)
{
    drawing.piece = piece.pixels;
    drawing.piece_place = QRectF(piece.place.x() / shown.width(), piece.place.y() / shown.height(),
                                 piece.place.width() / shown.width(), piece.place.height() / shown.height());
    drawing.piece_is_stand_in = false;
}

void CanvasWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!covered_by_drawing())
        paint(painter, background_, event->rect());
    for (Drawing& drawing : drawings_)
        paint(painter, drawing, event->rect());
}
