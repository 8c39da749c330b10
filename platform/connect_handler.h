#pragma once

// Handlers connected to signals. An exception must never cross Qt's event loop, so every handler of a screen is
// connected through connectHandler, which shows what the handler throws as the application's default handler
// does (showException) and returns to the loop. Tests call handlers directly and see the exception itself.

#include "platform/dialogs.h"

#include <QObject>
#include <QWidget>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// Runs work; an exception it throws is shown over owner's window and goes no further. Returns false when one was.
template <class Work> bool runGuarded(QWidget* owner, Work&& work) noexcept
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::exception& error) {
        showException(error, owner ? owner->window() : nullptr);
    } catch (...) {
        showUnknownException(owner ? owner->window() : nullptr);
    }
    return false;
}

namespace connect_detail {

template <class Receiver> QWidget* ownerOf(Receiver* receiver)
{
    if constexpr (std::is_base_of_v<QWidget, Receiver>)
        return receiver;
    else
        return nullptr;
}

// Calls handler with the signal's arguments when it takes them, else with none.
template <class Receiver, class Handler, class... Args>
void callHandler(Receiver* receiver, Handler& handler, Args&... args)
{
    if constexpr (std::is_member_function_pointer_v<Handler>) {
        if constexpr (std::is_invocable_v<Handler&, Receiver*, Args&...>)
            std::invoke(handler, receiver, args...);
        else {
            static_assert(std::is_invocable_v<Handler&, Receiver*>,
                          "handler takes neither the signal's arguments nor none");
            std::invoke(handler, receiver);
        }
    } else {
        if constexpr (std::is_invocable_v<Handler&, Args&...>)
            std::invoke(handler, args...);
        else {
            static_assert(std::is_invocable_v<Handler&>, "handler takes neither the signal's arguments nor none");
            std::invoke(handler);
        }
    }
}

} // namespace connect_detail

// Connects signal of sender to handler: a member function of receiver, or any callable run with receiver as the
// connection's context. The handler receives the signal's arguments when it takes them, else none. What it throws
// is shown over receiver's window (when receiver is a widget) and stops there. The connection ends with either
// object.
template <class Sender, class Signal, class Receiver, class Handler>
QMetaObject::Connection connectHandler(Sender* sender, Signal signal, Receiver* receiver, Handler handler)
{
    return QObject::connect(sender, signal, receiver, [receiver, handler](auto... args) mutable {
        runGuarded(connect_detail::ownerOf(receiver), [&] { connect_detail::callHandler(receiver, handler, args...); });
    });
}
