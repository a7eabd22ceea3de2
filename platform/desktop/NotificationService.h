#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "core/FileUrl.h"

namespace tamarindle {

// The desktop's notification service as the program uses it: notifications
// with a title, a body, an optional category of actions and data of the
// program's own that comes back with the user's response.
class NotificationService {
public:
    enum class Authorization { notDetermined, denied, authorized, provisional };

    struct Action {
        QString identifier;
        QString title;
    };
    struct Category {
        QString identifier;
        std::vector<Action> actions;
    };

    // The program's own data on a notification.
    struct UserInfo {
        QString job;
        // The files it is about; may be empty.
        std::vector<FileUrl> outputs;
    };

    struct Notification {
        // A later notification with the same identifier replaces this one.
        QString identifier;
        QString title;
        QString body;
        // Its actions; none offers only the click on the notification itself.
        std::optional<QString> category;
        UserInfo userInfo;
    };

    // A click on a notification (defaultAction) or on one of its actions.
    struct Response {
        QString action;
        UserInfo userInfo;
    };
    using ResponseHandler = std::function<void(const Response& response)>;

    static constexpr const char* defaultAction = "default";

    virtual ~NotificationService() = default;

    // Replaces the categories that notifications may name.
    virtual void setCategories(std::vector<Category> categories) = 0;
    // Whether notifications can be shown; the answer comes later, on the main
    // thread.
    virtual void authorizationStatus(std::function<void(Authorization)> reply) = 0;
    virtual void requestAuthorization(std::function<void(bool granted)> reply) = 0;
    // Shows the notification; a failure is ignored.
    virtual void add(Notification notification) = 0;
    // Where responses go, on the main thread.
    virtual void setResponseHandler(ResponseHandler handler) = 0;
};

}  // namespace tamarindle
