/*
 * Loads the compiled translation and installs it on the application.
 */
#include "app/jobs/PluralForms.h"

#include <QCoreApplication>
#include <QTranslator>

namespace tamarindle {

QString pluralFormsResource() { return QStringLiteral(":/translations/tamarindle_en.qm"); }

bool installPluralForms(QCoreApplication& application) {
    // The application, as parent, owns the installed translator; a failed one is deleted here at
    // once.
    auto* translator = new QTranslator(&application);
    if (!translator->load(pluralFormsResource()) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace tamarindle
