#include "placement.h"

#include "guard.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

// Watches the widget until it has a native window, then that window until it is exposed.
class PlacementWatcher : public QObject
{
public:
    PlacementWatcher(QWidget* window, std::function<void()> action)
        : QObject(window)
        , window_(window)
        , action_(std::move(action))
    {
        window->installEventFilter(this);
        if (QWindow* handle = window->windowHandle())
            handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        runGuarded(this, [&] {
            if (watched == window_ && event->type() == QEvent::Show) {
                if (QWindow* handle = window_->windowHandle())
                    handle->installEventFilter(this);
            } else if (watched != window_ && event->type() == QEvent::Expose) {
                if (auto* handle = qobject_cast<QWindow*>(watched); handle && handle->isExposed())
                    run();
            }
        });
        return false;
    }

private:
    void run()
    {
        if (done_)
            return;
        done_ = true;
        // Gone before the action, which may show a box: no second run from a nested loop.
        if (QWindow* handle = window_->windowHandle())
            handle->removeEventFilter(this);
        window_->removeEventFilter(this);
        deleteLater();
        action_();
    }

    QWidget* window_;
    std::function<void()> action_;
    bool done_ = false;
};

} // namespace

void whenPlaced(QWidget* window, std::function<void()> action)
{
    if (window->windowHandle() && window->windowHandle()->isExposed()) {
        action();
        return;
    }
    new PlacementWatcher(window, std::move(action));
}
