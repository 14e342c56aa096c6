/*
 * Turns Qt pointer, wheel and key events into listener calls on the laid-out elements. A pointer
 * event is hit-tested into a path from a layer root to the deepest node under it; capture
 * listeners run down that path and bubble listeners back up, until one stops propagation. Moves
 * also keep the hovered ids, cursor and tooltip current, and a press leaves ids behind for the
 * release to find the click target. Keys take a path built from focus instead, captured in the
 * event filter before the focused widget gets them and bubbled from keyPressEvent.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <unordered_map>

#include "zm_ui/draw/canvas.h"

// Pointer and key dispatch of the canvas.

namespace zm_ui::draw {

namespace {

// Where each subtree paints or takes input: a point outside it misses the subtree.
using Extents = std::unordered_map<const LayoutNode*, QRectF>;

// On a hit, path gains the chain from n down to the node hit; on a miss it is left as it was, so
// the caller can go on to the next sibling.
bool hit(const LayoutNode& n, QPointF point, std::vector<const LayoutNode*>& path,
         const Extents& extents) {
    // A node with no recorded extent is still searched; only a known extent can rule it out.
    if (const auto it = extents.find(&n); it != extents.end() && !it->second.contains(point)) {
        return false;
    }
    const Style& s = n.element->style;
    // Half-open, unlike QRectF::contains: a box from x 10 to 50 takes 10 but not 50, so two
    // clipped boxes side by side do not both claim the shared edge.
    if ((s.overflow_x_hidden && (point.x() < n.bounds.left() || point.x() >= n.bounds.right())) ||
        (s.overflow_y_hidden && (point.y() < n.bounds.top() || point.y() >= n.bounds.bottom()))) {
        return false;
    }
    path.push_back(&n);
    // A scrolled box's children lie where they were laid out, unscrolled.
    const QPointF inner = s.scroll ? point - s.scroll->offset() : point;
    // Later siblings paint over earlier ones, so the search runs backwards and the topmost hit
    // wins. Bounds and extents below a scrolled box are compared with the shifted point: with an
    // offset of (0, -30), y 50 is tested as y 80.
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
        if (hit(*it, inner, path, extents)) return true;
    }
    // The node's own box does not move with its content, hence point and not inner. A node that is
    // not hit testable joins the path only through a descendant.
    if (n.element->hit_testable() && n.bounds.contains(point)) return true;
    path.pop_back();
    return false;
}

// Same contract on path as hit, but without extents or clips, so an input scrolled out of view is
// still found.
bool find_input(const LayoutNode& n, const TextInput* focus, std::vector<const LayoutNode*>& path) {
    path.push_back(&n);
    if (n.element->kind == ElementNode::Kind::Input && n.element->input == focus) return true;
    for (const auto& c : n.children) {
        if (find_input(c, focus, path)) return true;
    }
    path.pop_back();
    return false;
}

// A move event carries Qt::NoButton, so it reaches only listeners registered with Qt::NoButton.
bool button_matches(const ElementNode::MouseListener& l, Qt::MouseButton button) {
    return l.button == Qt::NoButton || l.button == button;
}

}  // namespace

// The last tree lies on top and is asked first; trees below the one hit get nothing. The path is
// empty when no tree is hit.
Canvas::Path Canvas::hit_test(QPointF point) const {
    Path path;
    for (auto it = trees_.rbegin(); it != trees_.rend(); ++it) {
        if (hit(*it, point, path, subtree_extent_)) return path;
        path.clear();
    }
    return path;
}

// Both passes share one context, so a stop during capture also cancels the bubble pass and the
// remaining listeners of the same node. The bounds are set again before each call for the same
// reason.
void Canvas::dispatch_mouse(MouseKind kind, const MouseEvent& event, const Path& path) {
    EventCx cx(*this);
    for (const LayoutNode* n : path) {
        for (const auto& l : n->element->mouse) {
            if (l.kind != kind || l.phase != Phase::Capture || !button_matches(l, event.button))
                continue;
            cx.set_bounds(shown_bounds(n));
            l.fn(event, cx);
            if (cx.propagation_stopped()) return;
        }
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        for (const auto& l : (*it)->element->mouse) {
            if (l.kind != kind || l.phase != Phase::Bubble || !button_matches(l, event.button))
                continue;
            cx.set_bounds(shown_bounds(*it));
            l.fn(event, cx);
            if (cx.propagation_stopped()) return;
        }
    }
}

// Runs wherever the pointer is and whatever the phase. Each listener gets a fresh context, so
// stopping propagation in one does not hold back the others.
void Canvas::dispatch_window_mouse(MouseKind kind, const MouseEvent& event) {
    // Copied: a listener may start a frame that indexes the window again.
    const auto listeners = window_listeners_;
    for (const LayoutNode* n : listeners) {
        for (const auto& l : n->element->window_mouse) {
            if (l.kind != kind || !button_matches(l, event.button)) continue;
            EventCx cx(*this);
            cx.set_bounds(shown_bounds(n));
            l.fn(event, cx);
        }
    }
}

// No point means the pointer has left: the path is empty, so hovered elements get their leave call
// and the tooltip goes.
void Canvas::update_hover(std::optional<QPointF> point) {
    const Path path = point ? hit_test(*point) : Path{};
    std::unordered_set<std::string> now;
    for (const LayoutNode* n : path) {
        if (!n->element->id.empty()) now.insert(n->element->id);
    }
    const auto old = hovered_;
    // Replaced before the listeners run, so they see the new state. From {a, b} to {a, c}, b is
    // told false, then c true, and a hears nothing.
    hovered_ = now;
    EventCx cx(*this);
    for (const auto& id : old) {
        if (now.contains(id)) continue;
        // An id no longer in the frame has no listener left to tell.
        const auto it = ids_.find(id);
        if (it != ids_.end() && it->second->element->hover) {
            cx.set_bounds(shown_bounds(it->second));
            it->second->element->hover(false, cx);
        }
    }
    for (const LayoutNode* n : path) {
        const ElementNode& e = *n->element;
        if (e.id.empty() || old.contains(e.id) || !e.hover) continue;
        cx.set_bounds(shown_bounds(n));
        e.hover(true, cx);
    }

    const LayoutNode* with_cursor = nullptr;
    const LayoutNode* with_tooltip = nullptr;
    // The path runs from the root down, so the deepest cursor and tooltip win. A tooltip needs an
    // id, which identifies it from one move to the next.
    for (const LayoutNode* n : path) {
        if (n->element->style.cursor) with_cursor = n;
        if (n->element->tooltip && !n->element->id.empty()) with_tooltip = n;
    }
    if (with_cursor) {
        setCursor(*with_cursor->element->style.cursor);
    } else {
        unsetCursor();
    }

    const std::string tip_id = with_tooltip ? with_tooltip->element->id : std::string();
    // Moving within the same element keeps the running delay or the shown tooltip.
    if (tooltip_ && tooltip_->id == tip_id) return;
    const bool was_shown = tooltip_ && tooltip_->view;
    tooltip_.reset();
    // A tooltip still waiting was never painted, so only a shown one needs a frame to remove it.
    if (was_shown) schedule_frame();
    if (!with_tooltip || !point) return;
    tooltip_.emplace();
    tooltip_->id = tip_id;
    tooltip_->build = with_tooltip->element->tooltip;
    tooltip_->position = *point;
    // The pointer may have moved during the delay, so the position is taken again when the timer
    // fires. If build returns no view, the entry stays and keeps the same id from starting another
    // delay.
    tooltip_->timer = time_->call_at(time_->now() + with_tooltip->element->tooltip_delay, [this] {
        if (!tooltip_) return;
        if (mouse_) tooltip_->position = *mouse_;
        tooltip_->view = tooltip_->build();
        if (tooltip_->view) tooltip_->view->canvas_ = this;
        schedule_frame();
    });
}

void Canvas::mouseMoveEvent(QMouseEvent* event) {
    mouse_ = event->position();
    update_hover(mouse_);
    const MouseEvent ev{event->position(), Qt::NoButton, event->buttons(), event->modifiers()};
    dispatch_mouse(MouseKind::Move, ev, hit_test(event->position()));
    dispatch_window_mouse(MouseKind::Move, ev);
}

void Canvas::mousePressEvent(QMouseEvent* event) {
    mouse_ = event->position();
    const Path path = hit_test(event->position());
    // Ids are kept, not nodes, because a frame between press and release can replace the nodes.
    pressed_.clear();
    for (const LayoutNode* n : path) {
        if (!n->element->id.empty()) pressed_.insert(n->element->id);
    }
    const MouseEvent ev{event->position(), event->button(), event->buttons(), event->modifiers()};
    dispatch_mouse(MouseKind::Down, ev, path);
}

void Canvas::mouseReleaseEvent(QMouseEvent* event) {
    const Path path = hit_test(event->position());
    const MouseEvent ev{event->position(), event->button(), event->buttons(), event->modifiers()};
    dispatch_mouse(MouseKind::Up, ev, path);
    dispatch_window_mouse(MouseKind::Up, ev);
    // The click goes to the deepest element the press and the release share.
    const auto pressed = std::exchange(pressed_, {});
    Path to_target;
    std::size_t target = path.size();
    // Pressing in root > card > button and releasing in root > card > label, all with ids, clicks
    // card: label was not pressed, so the search moves up one.
    for (std::size_t i = path.size(); i-- > 0;) {
        if (!path[i]->element->id.empty() && pressed.contains(path[i]->element->id)) {
            target = i;
            break;
        }
    }
    if (target == path.size()) return;
    // The target ends the path, so its ancestors still capture and bubble the click while nodes
    // below it are left out.
    to_target.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(target) + 1);
    dispatch_mouse(MouseKind::Click, ev, to_target);
}

void Canvas::wheelEvent(QWheelEvent* event) {
    const Path path = hit_test(event->position());
    QPointF delta = event->pixelDelta();
    // Angles come in eighths of a degree: a notch of 120 is 15 degrees and becomes 20 pixels. Used
    // only when the device reports no pixel delta.
    if (delta.isNull()) delta = QPointF(event->angleDelta()) / 8.0 * (20.0 / 15.0);
    const WheelEvent ev{event->position(), delta, event->modifiers()};
    EventCx cx(*this);
    // A wheel listener that stops propagation also prevents the scrolling below.
    for (const LayoutNode* n : path) {
        for (const auto& l : n->element->wheel) {
            if (l.phase != Phase::Capture) continue;
            cx.set_bounds(shown_bounds(n));
            l.fn(ev, cx);
            if (cx.propagation_stopped()) return;
        }
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        for (const auto& l : (*it)->element->wheel) {
            if (l.phase != Phase::Bubble) continue;
            cx.set_bounds(shown_bounds(*it));
            l.fn(ev, cx);
            if (cx.propagation_stopped()) return;
        }
    }
    // The innermost scrolling box that can still move that way takes it.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const auto& scroll = (*it)->element->style.scroll;
        // Only the vertical part scrolls. A box that returns false passes the wheel on to the next
        // one outwards.
        if (scroll && scroll->scroll_by(QPointF(0, delta.y()))) {
            schedule_frame();
            return;
        }
    }
}

void Canvas::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    mouse_ = event->position();
    update_hover(mouse_);
}

void Canvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    mouse_.reset();
    update_hover(std::nullopt);
}

// With focus on the canvas itself, or on a widget that belongs to no input, the path is just the
// layer roots.
Canvas::Path Canvas::key_path() const {
    Path path;
    for (const auto& tree : trees_) path.push_back(&tree);
    const QWidget* focus_widget = QApplication::focusWidget();
    if (!focus_widget || focus_widget == this) return path;
    const auto owner = std::find_if(inputs_.begin(), inputs_.end(), [&](const TextInput* input) {
        return input->edit_ == focus_widget;
    });
    if (owner == inputs_.end()) return path;
    const TextInput* focus = *owner;
    // Every layer root, then the focused input's ancestors below its root.
    for (const auto& tree : trees_) {
        Path inner;
        if (!find_input(tree, focus, inner)) continue;
        // The first entry is the tree's root, already in the path. For an input in the first of
        // two trees the path is root 1, root 2, then the nodes below root 1.
        path.insert(path.end(), inner.begin() + 1, inner.end());
        break;
    }
    return path;
}

// Returns true once a listener stops propagation, which the callers take as the key being used up.
bool Canvas::dispatch_key(const KeyEvent& event, Phase phase) {
    const Path path = key_path();
    EventCx cx(*this);
    const auto run = [&](const LayoutNode* n) {
        for (const auto& l : n->element->keys) {
            if (l.phase != phase) continue;
            cx.set_bounds(n->bounds);
            l.fn(event, cx);
            if (cx.propagation_stopped()) return true;
        }
        return false;
    };
    if (phase == Phase::Capture) {
        for (const LayoutNode* n : path) {
            if (run(n)) return true;
        }
    } else {
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if (run(*it)) return true;
        }
    }
    return false;
}

// Returning true swallows the key, so a capture listener can keep it from the focused text field.
bool Canvas::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    // Only the first delivery (to the focus widget), not its propagation.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget != QApplication::focusWidget()) return false;
    if (widget != this && !isAncestorOf(widget)) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    return dispatch_key({key->key(), key->modifiers(), key->text(), key->isAutoRepeat()},
                        Phase::Capture);
}

void Canvas::keyPressEvent(QKeyEvent* event) {
    const KeyEvent ev{event->key(), event->modifiers(), event->text(), event->isAutoRepeat()};
    // An ignored key goes on to the parent widget.
    if (!dispatch_key(ev, Phase::Bubble)) event->ignore();
}

}  // namespace zm_ui::draw
