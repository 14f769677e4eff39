// The store of the last texture import's result message, kept for the pages that ask for it.
// One store per process, made on first use; reading does not consume the message.
#pragma once

#include <memory>
#include <mutex>

#include "GSRoot/Optional.hpp"
#include "models/Message.hpp"

namespace pemtrix::services {

class MessageStore {
public:
    static std::shared_ptr<MessageStore> get_Instance()
    {
        // The mutex guards only the creation; the store itself is used on the main thread.
        if (std::shared_ptr<MessageStore> existing = std::atomic_load(&instance)) return existing;
        std::lock_guard<std::mutex> guard(lock);
        if (!std::atomic_load(&instance)) std::atomic_store(&instance, std::shared_ptr<MessageStore>(new MessageStore()));
        return std::atomic_load(&instance);
    }

    void set_message(pemtrix::models::Message newMessage) { message = newMessage; }
    GS::Optional<pemtrix::models::Message> get_message() const { return message; }

private:
    MessageStore() = default;

    GS::Optional<pemtrix::models::Message> message;

    static inline std::shared_ptr<MessageStore> instance;
    static inline std::mutex lock;
};

}  // namespace pemtrix::services
