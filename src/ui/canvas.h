#pragma once
// The preview canvas: a draw panel with a background picture and pictures drawn into it. What
// was drawn is kept as pictures with their places, so it survives repaints and is shown stretched
// when the canvas changes size. Pictures are made from encoded bytes; bytes that do not decode
// make an empty picture, which draws nothing.
//
// A JPEG picture stays encoded: only the part of it that is on screen is decoded, at the size it
// is shown there in the screen's pixels (so sharp on a display scaled to 150 %), and kept for the
// next paint. So a big photo costs no full decode per refresh,
// and no second copy of its pixels. That decoding runs on a thread of the canvas's own; until the
// sharp part is there, the canvas paints what it keeps (the part decoded before, or the drawing
// that the new one replaces) stretched to its place.

#include "threads/mailbox.h"
#include "threads/picture_worker.h"
#include "ui/controls.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class Picture {
public:
    static Picture from_bytes(const QByteArray& bytes);
    bool is_empty() const { return size_.isEmpty(); }
    QSize size() const { return size_; }
    bool same_as(const Picture& other) const;

    // The pixels needed to paint `part` of the picture drawn at size `shown`, and their place in
    // the coordinates of the picture so drawn.
    struct Piece {
        QImage pixels;
        QRectF place;
    };
    Piece piece(QSize shown, QRect part) const;
    // Whether piece() decodes (a JPEG) rather than hands out pixels it holds.
    bool decodes_pieces() const { return !jpeg_.isEmpty(); }

private:
    QByteArray jpeg_;  // decoded part by part when painted
    QImage image_;     // any other format, decoded whole
    QSize size_;
};

class CanvasWidget : public QWidget {
public:
    explicit CanvasWidget(QWidget* parent);
    ~CanvasWidget() override;

    void set_background(const QByteArray& bytes);
    void draw(const Picture& picture, const QRect& place);
    // Draws over the whole canvas whatever its size, now and after it is resized.
    void draw_whole(const Picture& picture) { draw_at(picture, QRectF(0, 0, 1, 1)); }
    // Whether a part that is to be painted is still being decoded.
    bool decoding() const { return decodes_pending_ > 0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Drawing {
        Picture picture;
        QRectF place;  // as a fraction of the canvas's size when it was drawn
        // The decoded part kept from the last paint; its place is a fraction of the picture.
        QImage piece;
        QRectF piece_place;
        bool piece_is_stand_in{false};  // kept from the drawing this one replaced
        std::uint64_t id{0};             // names the drawing to the decode that answers it
        QSize asked_shown;               // the decode asked for and not yet answered
        QRect asked_part;
        std::shared_ptr<std::atomic<bool>> asked_stop;
    };

    void draw_at(const Picture& picture, const QRectF& fraction);
    void paint(QPainter& painter, Drawing& drawing, const QRect& exposed);
    void ask_for_piece(Drawing& drawing, const QRect& target, const QRect& needed);
    void piece_ready(std::uint64_t id, const Picture::Piece& piece, QSize shown, bool stopped);
    static void keep_piece(Drawing& drawing, const Picture::Piece& piece, QSize shown);
    void forget(std::vector<Drawing>& drawings);
    Drawing* drawing_named(std::uint64_t id);
    static bool piece_serves(const Drawing& drawing, QSize shown, const QRect& needed);
    QRect visible_rect() const;
    bool covered_by_drawing() const;

    Drawing background_;
    std::vector<Drawing> drawings_;
    std::uint64_t last_id_{0};
    int decodes_pending_{0};
    struct DecodedPiece {
        std::uint64_t id;
        Picture::Piece piece;
        QSize shown;
        bool stopped;
    };
    Mailbox<DecodedPiece> decoded_;  // before the decoder, which posts to it and must end first
    PictureWorker decoder_{1};  // last, so that it ends first
};

class DrawPanel : public MouseArea {
public:
    explicit DrawPanel(CanvasWidget* canvas) : MouseArea(canvas), canvas_(canvas) {}

    void set_background(const QByteArray& bytes) { canvas_->set_background(bytes); }
    bool decoding() const { return canvas_->decoding(); }
    // Draws the picture stretched or shrunk to the given place (smooth scaling).
    void draw(const Picture& picture, int left, int top, int width, int height)
    {
        canvas_->draw(picture, QRect(left, top, width, height));
    }
    // What draw(picture, 0, 0, width, height) does at the size the canvas had then, drawn later:
    // a canvas that was empty at that size gets nothing.
    void draw_whole_as_at(const Picture& picture, int width, int height)
    {
        if (width > 0 && height > 0)
            canvas_->draw_whole(picture);
    }

private:
    CanvasWidget* canvas_;
};
