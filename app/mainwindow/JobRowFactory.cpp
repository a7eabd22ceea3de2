/*
 * Makes job rows through two replaceable functions. While no factory is set, make() falls back to
 * a plain row of title and status, and reuse() answers false while no Reuse is set. setFactory()
 * replaces both, so a Reuse never outlives the factory it came with.
 */
#include "app/mainwindow/JobRowFactory.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/jobs/Job.h"
#include "app/mainwindow/Typography.h"

namespace tamarindle {

namespace {

JobRowFactory::Factory& installed() {
    // Made at the first call, so setFactory() works even from another file's static
    // initialisation.
    static JobRowFactory::Factory factory;
    return factory;
}

JobRowFactory::Reuse& installedReuse() {
    static JobRowFactory::Reuse reuse;
    return reuse;
}

QWidget* titleAndStatusRow(const std::shared_ptr<Job>& job) {
    auto* row = new QWidget;
    auto* title = new QLabel(job->title());
    title->setTextFormat(Qt::PlainText);
    auto* status = new QLabel;
    status->setTextFormat(Qt::PlainText);
    status->setFont(textFont(status->font(), TextStyle::callout));
    setSecondaryText(*status);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(2);
    layout->addWidget(title);
    layout->addWidget(status);
    // The job's own connections store this lambda; a shared pointer in it would keep the job alive
    // for good.
    const auto refresh = [status, job = std::weak_ptr<Job>(job)] {
        if (const auto held = job.lock()) status->setText(held->statusText());
    };
    refresh();
    for (const auto signal : {&Job::stateChanged, &Job::detailChanged, &Job::outputsChanged, &Job::failuresChanged,
                              &Job::noticesChanged, &Job::qrChanged})
        QObject::connect(job.get(), signal, status, refresh);
    return row;
}

}  // namespace

QWidget* JobRowFactory::make(const std::shared_ptr<Job>& job) {
    return installed() ? installed()(job) : titleAndStatusRow(job);
}

bool JobRowFactory::reuse(QWidget* row, const std::shared_ptr<Job>& job) {
    // An empty std::function throws when called, hence the test first.
    return row && installedReuse() && installedReuse()(row, job);
}

void JobRowFactory::setFactory(Factory factory, Reuse reuse) {
    installed() = std::move(factory);
    installedReuse() = std::move(reuse);
}

}  // namespace tamarindle
