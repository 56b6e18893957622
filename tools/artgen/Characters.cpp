/*
 * Draws the cast with a QPainter: the hero Pikora, the chick Piyo, the spotted egg and a rice
 * ball. Each drawing function saves the painter and moves the origin to its anchor: the feet, the
 * egg's bottom point or the rice ball's centre. It then rotates by the negated lean, scales and
 * draws in local units with negative y pointing up. Finally it restores the painter, so the
 * caller's painter state is unchanged afterwards. Shapes are painted back to front, so the order
 * of the calls is the stacking order. The helpers fill and inkPen set the pen and brush for each
 * shape, and an outline width of 0 means no pen.
 */
#include "Characters.h"

#include "Colours.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

namespace artgen {
namespace {

namespace c = colour;

// Default ink outline width in local units, before the character's scale.
constexpr qreal kOutline = 5;

QPen inkPen(qreal width = kOutline)
{
    return QPen(c::ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Sets both pen and brush, so every later shape uses them until the next call.
void fill(QPainter& p, const QColor& colour, qreal outline = kOutline)
{
    p.setPen(outline > 0 ? inkPen(outline) : QPen(Qt::NoPen));
    p.setBrush(colour);
}

// A limb as a thick ink stroke with a round white hand at its end.
void arm(QPainter& p, QPointF shoulder, QPointF elbow, QPointF hand)
{
    // One quadratic curve with the elbow as its control point: the sleeve bends toward the elbow
    // but does not pass through it.
    QPainterPath path(shoulder);
    path.quadTo(elbow, hand);
    p.setBrush(Qt::NoBrush);
    // Stroking the same path twice, 15 wide in ink and then 7 wide in the shirt colour, leaves a
    // 4-unit ink border on each side of the sleeve.
    p.setPen(inkPen(15));
    p.drawPath(path);
    p.setPen(QPen(c::shirt, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    // The hand is drawn last, so it covers the end of the sleeve.
    fill(p, c::white, 4);
    p.drawEllipse(hand, 10, 10);
}

void sweatDrop(QPainter& p, QPointF tip, qreal size)
{
    QPainterPath drop(tip);
    // Two mirrored cubics run from the tip down to a rounded base 1.9 × size below it; size 9
    // gives a drop 17.1 units tall.
    drop.cubicTo(
        tip + QPointF(size * 0.9, size * 1.1), tip + QPointF(size * 0.7, size * 1.9), tip + QPointF(0, size * 1.9));
    drop.cubicTo(tip + QPointF(-size * 0.7, size * 1.9), tip + QPointF(-size * 0.9, size * 1.1), tip);
    fill(p, c::sweat, 3);
    p.drawPath(drop);
}

void glasses(QPainter& p, QPointF centre, qreal r)
{
    // The lens centres sit 23 units either side of the centre.
    const QPointF left = centre + QPointF(-23, 0), right = centre + QPointF(23, 0);
    p.setPen(inkPen(5));
    // The bridge joins the inner lens edges 2 units up, and the temples reach 12 units outward and
    // rise 3. The lines come first so the lens fills cover their ends.
    p.drawLine(left + QPointF(r - 2, -2), right + QPointF(-r + 2, -2));
    p.drawLine(left + QPointF(-r, -1), left + QPointF(-r - 12, -4));
    p.drawLine(right + QPointF(r, -1), right + QPointF(r + 12, -4));
    fill(p, c::cyan, 5);
    p.drawEllipse(left, r, r);
    p.drawEllipse(right, r, r);
    fill(p, c::white, 0);
    // Each glint is offset up and left by 0.38 r, with radius 0.26 r: at r = 18 that is 6.84 and
    // 4.68.
    p.drawEllipse(left + QPointF(-r * 0.38, -r * 0.38), r * 0.26, r * 0.26);
    p.drawEllipse(right + QPointF(-r * 0.38, -r * 0.38), r * 0.26, r * 0.26);
}

} // namespace

void draw(QPainter& p, const Pikora& k)
{
    p.save();
    p.translate(k.feet);
    // The rotation is applied before the scale, so the lean angle does not depend on the scale.
    p.rotate(-k.lean);
    p.scale(k.scale, k.scale);

    // Legs and shoes.
    p.setPen(inkPen(12));
    // The legs are drawn before the body, which covers their tops.
    p.drawLine(QPointF(-15, -40), QPointF(-17, -12));
    p.drawLine(QPointF(15, -40), QPointF(17, -12));
    fill(p, c::shoe, 4);
    p.drawEllipse(QPointF(-22, -8), 16, 9);
    p.drawEllipse(QPointF(22, -8), 16, 9);

    // Body: a round orange shirt.
    fill(p, c::shirt);
    // The body spans y -98 to -34, so it overlaps the leg tops at -40.
    p.drawRoundedRect(QRectF(-36, -98, 72, 64), 24, 24);
    fill(p, c::white, 3);
    p.drawEllipse(QPointF(0, -60), 4, 4);
    p.drawEllipse(QPointF(0, -76), 4, 4);

    // Arms, from the shoulders.
    const QPointF ls(-30, -82), rs(30, -82);
    // The waving hand stays clear of the face whichever way it tilts.
    const qreal w = qDegreesToRadians(k.waveAngle);
    // At waveAngle 0 the hand is at (86, -172). At 30 degrees, where sin is 0.5, it is at (101,
    // -161), and at -30 degrees it is at (71, -169).
    const QPointF waveHand(86 + 30 * std::sin(w), -172 + 14 * std::fabs(std::sin(w)) + 8 * std::sin(w));
    // Every Arms value draws both arms, after the body, so the sleeves lie over the shirt.
    switch (k.arms) {
    case Arms::Down:
        arm(p, ls, QPointF(-46, -66), QPointF(-50, -44));
        arm(p, rs, QPointF(46, -66), QPointF(50, -44));
        break;
    case Arms::Up:
        arm(p, ls, QPointF(-60, -100), QPointF(-66, -150));
        arm(p, rs, QPointF(60, -100), QPointF(66, -150));
        break;
    case Arms::Wave:
        arm(p, ls, QPointF(-46, -66), QPointF(-50, -44));
        arm(p, rs, QPointF(64, -100), waveHand);
        break;
    case Arms::Spread:
        arm(p, ls, QPointF(-64, -86), QPointF(-84, -118));
        arm(p, rs, QPointF(64, -86), QPointF(84, -118));
        break;
    case Arms::Hold:
        arm(p, ls, QPointF(-44, -60), QPointF(-16, -66));
        arm(p, rs, QPointF(44, -60), QPointF(16, -66));
        break;
    case Arms::Knock:
        arm(p, ls, QPointF(-46, -66), QPointF(-50, -44));
        arm(p, rs, QPointF(62, -70), QPointF(78, -108));
        break;
    }

    // Head: the icon's face.
    const QPointF head(0, -152);
    fill(p, c::white, 6);
    p.drawEllipse(head, 52, 62);
    if (k.blush) {
        fill(p, c::blush, 0);
        p.drawEllipse(head + QPointF(-33, 30), 10, 6);
        p.drawEllipse(head + QPointF(33, 30), 10, 6);
    }
    // Jumping moves the glasses 28 units up, from -6 to -34 relative to the head centre.
    glasses(p, head + QPointF(0, k.glassesJump ? -34 : -6), 18);
    if (k.glassesJump) {
        // The spot where the glasses were: two wide white eyes.
        fill(p, c::white, 4);
        p.drawEllipse(head + QPointF(-19, 0), 9, 11);
        p.drawEllipse(head + QPointF(19, 0), 9, 11);
        fill(p, c::ink, 0);
        p.drawEllipse(head + QPointF(-19, 1), 3, 3);
        p.drawEllipse(head + QPointF(19, 1), 3, 3);
    }

    p.setBrush(Qt::NoBrush);
    p.setPen(inkPen(4));
    // The brows sit below the jumped glasses, at -18, or above the glasses on the face, at -38.
    const QPointF brow = head + QPointF(0, k.glassesJump ? -18 : -38);
    switch (k.brows) {
    case Brows::None:
        break;
    case Brows::Raised:
        // Arc angles are in sixteenths of a degree: a start of 20 degrees and a span of 140 make
        // an upward arch.
        p.drawArc(QRectF(brow + QPointF(-38, -8), QSizeF(26, 14)), 20 * 16, 140 * 16);
        p.drawArc(QRectF(brow + QPointF(12, -8), QSizeF(26, 14)), 20 * 16, 140 * 16);
        break;
    case Brows::Worried:
        p.drawLine(brow + QPointF(-36, -2), brow + QPointF(-12, -10));
        p.drawLine(brow + QPointF(36, -2), brow + QPointF(12, -10));
        break;
    case Brows::Happy:
        p.drawArc(QRectF(brow + QPointF(-36, -10), QSizeF(24, 14)), 30 * 16, 120 * 16);
        p.drawArc(QRectF(brow + QPointF(12, -10), QSizeF(24, 14)), 30 * 16, 120 * 16);
        break;
    }

    const QPointF m = head + QPointF(0, 34);
    switch (k.mouth) {
    case Mouth::Flat:
        // The flat cap keeps the mouth a straight bar exactly 26 units long.
        p.setPen(QPen(c::ink, 5, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(m + QPointF(-13, 0), m + QPointF(13, 0));
        break;
    case Mouth::Smile:
        p.setPen(inkPen(5));
        // A start of 200 degrees and a span of 140 take the lower part of the ellipse, a smile.
        p.drawArc(QRectF(m + QPointF(-15, -12), QSizeF(30, 20)), 200 * 16, 140 * 16);
        break;
    case Mouth::Grin: {
        QPainterPath grin(m + QPointF(-17, -4));
        grin.cubicTo(m + QPointF(-12, 16), m + QPointF(12, 16), m + QPointF(17, -4));
        // Closing the path joins the two corners with a straight top edge.
        grin.closeSubpath();
        fill(p, c::mouthInside, 4);
        p.drawPath(grin);
        break;
    }
    case Mouth::SmallO:
        fill(p, c::mouthInside, 4);
        p.drawEllipse(m + QPointF(0, 2), 6, 8);
        break;
    case Mouth::Scream: {
        fill(p, c::mouthInside, 5);
        p.drawEllipse(m + QPointF(0, 4), 17, 20);
        // save and restore confine the clip to the tongue. The clip ellipse lies 2 units inside
        // the mouth outline, so the ink edge stays visible.
        p.save();
        QPainterPath clip;
        clip.addEllipse(m + QPointF(0, 4), 15, 18);
        p.setClipPath(clip);
        fill(p, c::tongue, 0);
        p.drawEllipse(m + QPointF(0, 20), 12, 9);
        p.restore();
        break;
    }
    case Mouth::Chew:
        // Puffed cheeks and a small "ω".
        p.setPen(inkPen(4));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(m + QPointF(-14, -6), QSizeF(14, 12)), 180 * 16, 180 * 16);
        p.drawArc(QRectF(m + QPointF(0, -6), QSizeF(14, 12)), 180 * 16, 180 * 16);
        break;
    case Mouth::Talk: {
        QPainterPath talk(m + QPointF(-12, -2));
        talk.lineTo(m + QPointF(12, -2));
        talk.cubicTo(m + QPointF(10, 12), m + QPointF(-10, 12), m + QPointF(-12, -2));
        fill(p, c::mouthInside, 4);
        p.drawPath(talk);
        break;
    }
    }

    if (k.sweat) {
        // The drops are drawn last, over the outline of the head.
        sweatDrop(p, head + QPointF(58, -40), 9);
        sweatDrop(p, head + QPointF(-64, -22), 7);
    }
    p.restore();
}

void draw(QPainter& p, const Piyo& k)
{
    p.save();
    p.translate(k.feet);
    p.rotate(-k.lean);
    p.scale(k.scale, k.scale);

    // Feet.
    p.setPen(QPen(c::beak, 6, Qt::SolidLine, Qt::RoundCap));
    for (qreal x : {-24.0, 24.0}) {
        // Each toe line is stroked twice, 11 wide in ink and then 5 wide in the beak colour, which
        // leaves a 3-unit outline.
        p.setPen(inkPen(11));
        p.drawLine(QPointF(x, -14), QPointF(x, -2));
        p.drawLine(QPointF(x, -2), QPointF(x - 12, 0));
        p.drawLine(QPointF(x, -2), QPointF(x + 12, 0));
        p.setPen(QPen(c::beak, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, -14), QPointF(x, -2));
        p.drawLine(QPointF(x, -2), QPointF(x - 12, 0));
        p.drawLine(QPointF(x, -2), QPointF(x + 12, 0));
    }

    const QPointF body(0, -76);
    // Wings behind the body when down, above it when raised.
    auto wing = [&](qreal side) {
        p.save();
        // Both wings are drawn before the body, which covers their inner parts; raised wings move
        // out to ±72 and up, tilted 48 degrees.
        p.translate(body + QPointF(side * (k.wingsUp ? 72 : 62), k.wingsUp ? -14 : 10));
        p.rotate(side * (k.wingsUp ? 48 : -20));
        fill(p, c::yellowShade);
        p.drawEllipse(QPointF(0, 0), 16, 28);
        p.restore();
    };
    wing(-1);
    wing(1);

    // Tuft.
    p.setBrush(Qt::NoBrush);
    p.setPen(inkPen(5));
    // The tuft's roots, 62 units above the body centre, lie inside the body ellipse drawn next, so
    // only the curls show.
    QPainterPath tuft(body + QPointF(-4, -62));
    tuft.cubicTo(body + QPointF(-22, -92), body + QPointF(6, -104), body + QPointF(4, -84));
    tuft.moveTo(body + QPointF(4, -62));
    tuft.cubicTo(body + QPointF(18, -90), body + QPointF(34, -80), body + QPointF(22, -72));
    p.drawPath(tuft);

    fill(p, c::yellow);
    // The body ellipse is 66 × 64 about (0, -76), reaching down to y -12 just above the feet.
    p.drawEllipse(body, 66, 64);
    fill(p, c::white, 0);
    p.setBrush(QColor(255, 240, 170));
    // A lighter belly patch: the brush set on the line above replaces fill's white, and fill only
    // supplies the empty pen.
    p.drawEllipse(body + QPointF(0, 24), 40, 30);

    if (k.blush) {
        fill(p, c::blush, 0);
        p.drawEllipse(body + QPointF(-40, 4), 10, 6);
        p.drawEllipse(body + QPointF(40, 4), 10, 6);
    }

    // Eyes.
    if (k.happyEyes) {
        p.setBrush(Qt::NoBrush);
        p.setPen(inkPen(5));
        p.drawArc(QRectF(body + QPointF(-34, -22), QSizeF(20, 16)), 20 * 16, 140 * 16);
        p.drawArc(QRectF(body + QPointF(14, -22), QSizeF(20, 16)), 20 * 16, 140 * 16);
    } else {
        fill(p, c::ink, 0);
        // Dark oval eyes, each with a small white highlight up and to the left.
        p.drawEllipse(body + QPointF(-24, -14), 7, 10);
        p.drawEllipse(body + QPointF(24, -14), 7, 10);
        fill(p, c::white, 0);
        p.drawEllipse(body + QPointF(-26, -18), 2.5, 3);
        p.drawEllipse(body + QPointF(22, -18), 2.5, 3);
    }

    // Beak.
    if (k.beakOpen) {
        // Open beak: the inside of the mouth first, then the lower beak, then the upper beak on
        // top.
        QPainterPath upper(body + QPointF(-14, -2));
        upper.lineTo(body + QPointF(14, -2));
        upper.lineTo(body + QPointF(0, 8));
        upper.closeSubpath();
        QPainterPath inside(body + QPointF(-13, 0));
        inside.lineTo(body + QPointF(13, 0));
        inside.lineTo(body + QPointF(0, 30));
        inside.closeSubpath();
        fill(p, c::mouthInside, 4);
        p.drawPath(inside);
        fill(p, c::beak, 4);
        QPainterPath lower(body + QPointF(-10, 16));
        lower.lineTo(body + QPointF(10, 16));
        lower.lineTo(body + QPointF(0, 32));
        lower.closeSubpath();
        p.drawPath(lower);
        p.drawPath(upper);
    } else {
        QPainterPath beakShape(body + QPointF(-13, -2));
        beakShape.lineTo(body + QPointF(13, -2));
        beakShape.lineTo(body + QPointF(0, 14));
        beakShape.closeSubpath();
        fill(p, c::beak, 4);
        p.drawPath(beakShape);
        // The line across marks the split of the closed beak.
        p.drawLine(body + QPointF(-10, 3), body + QPointF(10, 3));
    }
    p.restore();
}

void drawEgg(QPainter& p, QPointF bottom, qreal scale, qreal crackAmount, qreal lean)
{
    p.save();
    p.translate(bottom);
    p.rotate(-lean);
    p.scale(scale, scale);
    QPainterPath egg(QPointF(0, 0));
    // Two cubics run from the bottom point up to the top at y -262 and back down, symmetric about
    // x = 0.
    egg.cubicTo(QPointF(124, 0), QPointF(100, -262), QPointF(0, -262));
    egg.cubicTo(QPointF(-100, -262), QPointF(-124, 0), QPointF(0, 0));
    fill(p, c::egg, 6);
    p.drawPath(egg);

    p.save();
    // Intersect, so that a caller's clip (the broken halves) still holds.
    p.setClipPath(egg, Qt::IntersectClip);
    fill(p, c::eggShade, 0);
    // A tall ellipse centred right of middle, which the clip cuts into shading along the right
    // side.
    p.drawEllipse(QPointF(96, -110), 50, 160);
    const struct {
        QPointF at;
        qreal r;
        bool pink;
    } spots[] = {
        {{-40, -190}, 16, true},
        {{24, -160}, 22, false},
        {{-50, -96}, 20, false},
        {{42, -70}, 18, true},
        {{-8, -40}, 14, true},
        {{-14, -122}, 11, true},
        {{52, -214}, 12, false},
    };
    // Each spot's vertical radius is 0.85 × r.
    for (const auto& s : spots) {
        fill(p, s.pink ? c::spotPink : c::spotCyan, 0);
        p.drawEllipse(s.at, s.r, s.r * 0.85);
    }
    // restore drops the egg clip before the outline is stroked again.
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(inkPen(6));
    // The outline is drawn again because the shading and spots, clipped to the egg, covered the
    // inner half of the first stroke.
    p.drawPath(egg);

    if (crackAmount > 0) {
        QPainterPath crack(QPointF(-86, -120));
        const QPointF zig[]
            = {{-64, -140}, {-46, -112}, {-22, -142}, {0, -110}, {22, -144}, {44, -114}, {64, -138}, {88, -118}};
        // The number of crack points: crackAmount 0.5 gives 4 and 1 gives all 8; the loop caps
        // larger values at 8.
        const int n = int(std::lround(crackAmount * 8));
        for (int i = 0; i < n && i < 8; ++i)
            crack.lineTo(zig[i]);
        p.setPen(inkPen(5));
        p.drawPath(crack);
    }
    p.restore();
}

void drawOnigiri(QPainter& p, QPointF centre, qreal scale, bool bitten)
{
    p.save();
    p.translate(centre);
    p.scale(scale, scale);
    // A rounded triangle made of three cubics, with its top at y -26 and its base near y 21.
    QPainterPath rice(QPointF(0, -26));
    rice.cubicTo(QPointF(14, -26), QPointF(30, 2), QPointF(28, 14));
    rice.cubicTo(QPointF(26, 24), QPointF(-26, 24), QPointF(-28, 14));
    rice.cubicTo(QPointF(-30, 2), QPointF(-14, -26), QPointF(0, -26));
    if (bitten) {
        QPainterPath bite;
        bite.addEllipse(QPointF(18, -16), 12, 12);
        // subtracted cuts a round bite out of the upper right.
        rice = rice.subtracted(bite);
    }
    fill(p, c::rice, 4);
    p.drawPath(rice);
    p.save();
    // The nori is clipped to the rice, so a bite also cuts the nori.
    p.setClipPath(rice);
    fill(p, c::nori, 0);
    p.drawRect(QRectF(-14, 2, 28, 24));
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(inkPen(4));
    // The outline is drawn again over the nori strip.
    p.drawPath(rice);
    p.restore();
}

} // namespace artgen
