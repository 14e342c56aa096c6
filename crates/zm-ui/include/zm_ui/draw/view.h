#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zm_ui/draw/element.h"

namespace zm_ui::draw {

class Canvas;

// Something that draws itself as an element tree. Its fields live as long as
// the view; its output is cached and rebuilt only in a frame after `notify`
// (or after it asked for an animation frame while rendering).
class View : public QObject {
    Q_OBJECT

  public:
    explicit View(QObject* parent = nullptr);
    ~View() override;

    virtual Element render(Canvas& window) = 0;

    // How often `render` ran, for tests of caching.
    std::uint64_t renders() const { return renders_; }

  public slots:
    // The view's state changed: render it again in the next frame.
    void notify();

  private:
    friend class Canvas;

    QPointer<Canvas> canvas_;
    std::shared_ptr<ElementNode> output_;
    // The slots in the output, found once per render: the output does not
    // change until the next one.
    std::vector<const ElementNode*> slots_;
    bool dirty_ = true;
    bool frame_requested_ = false;
    std::vector<std::string> state_keys_;
    std::uint64_t frame_seen_ = 0;
    std::uint64_t renders_ = 0;
};

}  // namespace zm_ui::draw
