/*
 * Lets Qt's D-Bus layer carry a failure as one structure of four strings, alone or in a list.
 */
#include "platform/desktop/ActionItemFailure.h"

#include <QDBusMetaType>
#include <QList>

namespace tamarindle {

QDBusArgument& operator<<(QDBusArgument& argument, const ActionItemFailure& failure) {
    argument.beginStructure();
    argument << failure.file << failure.message << failure.hint << failure.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ActionItemFailure& failure) {
    argument.beginStructure();
    // Must keep the order operator<< writes: with four strings, a swap would still match the
    // signature and go unnoticed.
    argument >> failure.file >> failure.message >> failure.hint >> failure.details;
    argument.endStructure();
    return argument;
}

void registerActionItemFailure() {
    qDBusRegisterMetaType<ActionItemFailure>();
    qDBusRegisterMetaType<QList<ActionItemFailure>>();
}

}  // namespace tamarindle
