/*
 * Checks both ends of the event bus: publish hands an event to the receivers subscribed at that
 * moment, and a receiver queues events in order, calls its notifier and closes once the bus is
 * gone and its queue is empty.
 */
#include "zm_core/events.h"

#include <gtest/gtest.h>

#include <thread>

namespace zm_core {
namespace {

using namespace std::chrono_literals;

// Gives nothing received and an event of another kind their own texts, so a failed comparison
// shows which of them occurred.
std::string text_of(const std::optional<CoreEvent>& e) {
    if (!e) return "<none>";
    if (const auto* p = std::get_if<event::StartupProgress>(&*e)) return p->text;
    return "<other>";
}

TEST(EventBusTest, EverySubscriberGetsEveryEventInEmissionOrder) {
    EventBus bus;
    bus.publish(event::StartupProgress{1, "before anyone listened"});
    auto first = bus.subscribe();
    auto second = bus.subscribe();
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i)
            bus.publish(event::StartupProgress{static_cast<std::uint8_t>(i), std::to_string(i)});
    });
    producer.join();
    for (auto* receiver : {&first, &second}) {
        // The sequence has to begin with "0": the event published before the two subscriptions
        // must not turn up first.
        for (int i = 0; i < 100; ++i) EXPECT_EQ(text_of(receiver->recv_for(1s)), std::to_string(i));
        EXPECT_FALSE(receiver->try_recv()) << "nothing is replayed or duplicated";
    }
}

TEST(EventBusTest, DroppedReceiverIsPrunedAndOthersKeepReceiving) {
    EventBus bus;
    auto kept = bus.subscribe();
    int notified = 0;
    kept.set_notifier([&] { ++notified; });
    { auto dropped = bus.subscribe(); }
    bus.publish(event::BackOnline{});
    bus.publish(event::GameRunning{});
    EXPECT_TRUE(std::holds_alternative<event::BackOnline>(*kept.try_recv()));
    EXPECT_TRUE(std::holds_alternative<event::GameRunning>(*kept.try_recv()));
    EXPECT_EQ(notified, 2);
}

TEST(EventBusTest, ReceiversCloseWhenTheBusGoes) {
    std::optional<EventBus> bus(std::in_place);
    auto receiver = bus->subscribe();
    bus->publish(event::GameExited{});
    // The optional lets the bus be destroyed while its receiver lives on. That alone does not
    // close the receiver, since one event is still queued.
    bus.reset();
    EXPECT_FALSE(receiver.is_closed()) << "a queued event is still delivered";
    EXPECT_TRUE(receiver.try_recv());
    EXPECT_TRUE(receiver.is_closed());
    EXPECT_TRUE(EventReceiver().is_closed());
}

}  // namespace
}  // namespace zm_core
