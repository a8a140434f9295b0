#include "search/DialogGeometry.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace DialogGeometry
{

namespace
{

// The least size a control's caption needs; invalid for a control without one.
QSize captionSize(const QWidget *control)
{
    if (auto *label = qobject_cast<const QLabel *>(control)) {
        if (label->text().isEmpty())
            return {};
        if (label->wordWrap())
            return {0, label->heightForWidth(label->width())};
        return label->sizeHint();
    }
    if (auto *button = qobject_cast<const QPushButton *>(control)) {
        // The caption with the frame and padding the style draws around it.
        // Not the size hint: the style's least button width is a look, and
        // would push the buttons beside it out of place.
        if (button->text().isEmpty())
            return {};
        const QStyle *style = button->style();
        int frame = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) +
                    style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        if (button->autoDefault() || button->isDefault())
            frame += 2 * style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, nullptr, button);
        return button->fontMetrics().size(Qt::TextShowMnemonic, button->text()) +
               QSize(frame, frame);
    }
    // Check boxes and option buttons: the indicator and its spacing too.
    if (auto *box = qobject_cast<const QAbstractButton *>(control))
        return box->text().isEmpty() ? QSize() : box->sizeHint();
    return {};
}

bool sameRow(const QRect &a, const QRect &b)
{
    return a.top() <= b.bottom() && b.top() <= a.bottom();
}

// What stood clear to the right of a control that grew keeps the distance
// it was placed at. A column aligned with what moves moves with it, so that
// text boxes under one another stay under one another.
void moveAlong(const QList<QWidget *> &children, const QHash<const QWidget *, QRect> &placed,
               const QWidget *grown, const QRect &before)
{
    QList<QWidget *> moving;
    int by = 0;
    for (QWidget *other : children)
        if (other != grown && other->x() > before.right() && sameRow(other->geometry(), before)) {
            moving.append(other);
            const int distance = placed.value(other).x() - placed.value(grown).right();
            by = qMax(by, grown->geometry().right() + distance - other->x());
        }
    if (by <= 0)
        return;
    for (int i = 0; i < moving.size(); ++i) {
        const QRect m = moving.at(i)->geometry();
        for (QWidget *other : children)
            if (other != grown && !moving.contains(other) &&
                (other->x() == m.x() || (other->x() > m.right() && sameRow(other->geometry(), m))))
                moving.append(other);
    }
    for (QWidget *other : std::as_const(moving))
        other->move(other->x() + by, other->y());
}

void fitChildren(QWidget *container)
{
    QList<QWidget *> children;
    const auto all = container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : all)
        if (!child->isWindow())
            children.append(child);
    std::stable_sort(children.begin(), children.end(),
                     [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
    QHash<const QWidget *, QRect> placed;
    for (const QWidget *child : children)
        placed.insert(child, child->geometry());

    for (QWidget *child : children) {
        const QRect before = child->geometry();
        if (auto *frame = qobject_cast<QGroupBox *>(child); frame && !frame->layout())
            fitChildren(frame);
        child->resize(child->size().expandedTo(captionSize(child)));
        if (child->width() > before.width())
            moveAlong(children, placed, child, before);
    }

    // A container grows only where something it holds would be cut at its
    // edge: a caption's text, or a control that grew or moved.
    QSize size = container->size();
    const int margin = px(120);
    for (const QWidget *child : std::as_const(children)) {
        QPoint reach(0, 0);
        const QRect now = child->geometry();
        if (now != placed.value(child))
            reach = now.bottomRight() + QPoint(1, 1);
        const QSize need = captionSize(child);
        if (need.isValid())
            reach = QPoint(qMax(reach.x(), now.x() + need.width()),
                           qMax(reach.y(), now.y() + need.height()));
        if (reach.x() > size.width())
            size.setWidth(reach.x() + margin);
        if (reach.y() > size.height())
            size.setHeight(reach.y() + margin);
    }
    if (size == container->size())
        return;
    if (container->minimumSize() == container->maximumSize())
        container->setFixedSize(size);
    else
        container->resize(size);
}

} // namespace

void fitCaptions(QWidget *window)
{
    fitChildren(window);
}

QVBoxLayout *contentAboveButtons(QWidget *window, QWidget *content,
                                 std::initializer_list<QWidget *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QWidget *button : buttons)
        row->addWidget(button);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(content);
    layout->addLayout(row);
    return layout;
}

} // namespace DialogGeometry
