/*
 * Keeps the split rows, the snapshot times, the file order and the cover picture of the editor.
 * Splits are stored as text rows: each use parses them again, and changes are sorted as numbers
 * before they are written back as text. A cover preview is begun as a workspace request and
 * rendered by the work service; its answer is applied while coverGeneration_ still has the number
 * the load was started with.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>

#include "app/editor/EditorModel.h"
#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/PreviewWorkspace.h"
#include "core/ProcessCancellation.h"
#include "engines/media/VideoSplitPlan.h"

namespace tamarindle {

namespace {

// Snapshot frames closer than this count as one, seconds, while the frame
// rate is unknown.
constexpr double kFrameSpacing = 0.001;

// Three decimals are kept, so a playhead at 2.0004 becomes the row "2.000" and later parses as
// 2.0.
QString splitRow(double seconds) { return QString::fromStdString(formatFixed(seconds, 3)); }

QStringList rowsOf(const std::vector<double>& times) {
    QStringList rows;
    for (double time : times) rows.append(splitRow(time));
    return rows;
}

}  // namespace

std::optional<double> EditorModel::parseSplitTime(const QString& row) {
    // The string must outlive the view below, which points into it.
    const std::string text = row.toStdString();
    std::string_view trimmed(text);
    // Spaces and tabs only: a line break keeps the row from reading.
    const auto first = trimmed.find_first_not_of(" \t");
    // A row that is empty or blank has no first character to keep and is no time.
    if (first == std::string_view::npos) return std::nullopt;
    // Both positions are inclusive, hence the + 1: for " 12 " they are 1 and 2, which gives a
    // length of 2.
    trimmed = trimmed.substr(first, trimmed.find_last_not_of(" \t") - first + 1);
    return parseDouble(trimmed, {.allowPlus = true});
}

// Rows that do not read are left out, so the result can be shorter than splitRows_ and its indices
// need not match the rows.
std::vector<double> EditorModel::parseSplitTimes() const {
    assertMainThread();
    std::vector<double> times;
    for (const QString& row : splitRows_)
        if (auto time = parseSplitTime(row)) times.push_back(*time);
    return times;
}

std::optional<QString> EditorModel::splitValidationMessage() const {
    assertMainThread();
    // No rows at all is a valid state, not a missing entry.
    if (splitRows_.isEmpty()) return std::nullopt;
    const auto times = parseSplitTimes();
    // A shorter list is the sign that parseSplitTimes left out a row; this must be settled before
    // the plan is checked, which would see the remaining times only.
    if (times.size() < static_cast<std::size_t>(splitRows_.size()))
        return tr("Enter a valid time in seconds for each split.");
    try {
        VideoSplitPlan::validated(times, duration());
        return std::nullopt;
    } catch (const ConversionFailure& failure) {
        return QString::fromStdString(failure.errorDescription());
    }
}

// Both ends are inclusive: a playhead exactly minimumGap from the start or the end is accepted. A
// video shorter than twice that gap has no such position.
bool EditorModel::canAddSplitHere() const {
    assertMainThread();
    return position_ >= VideoSplitPlan::minimumGap && position_ <= duration() - VideoSplitPlan::minimumGap &&
           !loading_;
}

void EditorModel::addSplitHere() {
    assertMainThread();
    if (!canAddSplitHere()) return;
    auto times = parseSplitTimes();
    // A split nearer than the gap makes the call do nothing; one exactly at the gap does not block
    // it.
    if (std::any_of(times.begin(), times.end(),
                    [&](double time) { return std::abs(time - position_) < VideoSplitPlan::minimumGap; }))
        return;
    times.push_back(position_);
    std::sort(times.begin(), times.end());
    // The whole list is rewritten from the parsed times, so rows typed by hand also come back in
    // order and with three decimals.
    setSplitRows(rowsOf(times));
}

void EditorModel::setEqualSplits() {
    assertMainThread();
    try {
        // The clips are computed before the rows are set, so when equalClips throws the old rows
        // stand and only the error changes.
        setSplitRows(rowsOf(VideoSplitPlan::equalClips(equalClips_, duration())));
        setError(std::nullopt);
    } catch (const ConversionFailure& failure) {
        setError(QString::fromStdString(failure.errorDescription()));
    }
}

bool EditorModel::sameFrame(double time, double other) const {
    // The still shown and the picture saved are the frame ffmpeg's seek to
    // the time gives.
    if (media_ && media_->frameRate > 0 && std::isfinite(media_->frameRate))
        return media_->frameAtSeek(time) == media_->frameAtSeek(other);
    // The limit itself is excluded: 1.0 and 1.0005 are one frame, 1.0 and 1.002 are two.
    return std::abs(time - other) < kFrameSpacing;
}

// Returns the time already in the list when the playhead's frame has been chosen before, and
// nothing when the frame was added, so the caller can tell the two apart.
std::optional<double> EditorModel::addSnapshotFrame() {
    assertMainThread();
    // Zero is applied last and wins over the last frame's time.
    const double time = std::max(std::min(position_, lastFrameTime()), 0.0);
    const auto& times = options_.times;
    const auto chosen = std::find_if(times.begin(), times.end(), [&](double frame) { return sameFrame(frame, time); });
    if (chosen != times.end()) return *chosen;
    // `times` refers into options_, so the change is made in a copy and handed to writeOption as a
    // complete new list.
    auto added = times;
    added.push_back(time);
    std::sort(added.begin(), added.end());
    writeOption(&ToolOptions::times, std::move(added));
    return std::nullopt;
}

void EditorModel::moveItem(int index, int offset) {
    assertMainThread();
    const int count = static_cast<int>(urls_.size());
    const int other = index + offset;
    // Both indices are checked before either is used: with three files, moving index 2 by 1 gives
    // 3 and is refused.
    if (offset == 0 || index < 0 || index >= count || other < 0 || other >= count) return;
    swapItems(index, other);
    // A swap is its own inverse, so the same two indices describe the way back.
    registerMoveUndo(index, other);
}

void EditorModel::swapItems(int index, int other) {
    auto urls = urls_;
    std::swap(urls[index], urls[other]);
    setUrls(std::move(urls));
    // Each thumbnail stays with its file.
    if (index < collageImages_.size() && other < collageImages_.size()) {
        // The images can be fewer than the files, which is why their own size is checked before
        // this swap.
        auto images = collageImages_;
        images.swapItemsAt(index, other);
        setCollageImages(std::move(images));
    }
}

void EditorModel::loadCoverPreview(FileUrl file, std::int64_t generation) {
    assertMainThread();
    if (closed_ || coverGeneration_ != generation) return;
    std::optional<DragSelection> selection;
    std::shared_ptr<PreviewRequest> request;
    try {
        // The selection is taken before the render, so that verify can hold the file against it
        // once the picture is there.
        selection.emplace(std::vector<std::filesystem::path>{file.path()});
        request = workspace_->begin("cover");
    } catch (...) {
        setCoverLoading(false);
        setError(describe(std::current_exception()));
        return;
    }
    auto answer = onMainThread<EditorWork::Outcome<std::string>>(
        [request, selection = std::move(*selection), file, generation](EditorModel* model,
                                                                       EditorWork::Outcome<std::string> outcome) {
            if (model) {
                try {
                    // A failed render, a cancelled request and a failed verify all leave by
                    // exception here, before the model has been changed.
                    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
                    request->cancellation()->check();
                    selection.verify({file.path()});
                    if (model->coverGeneration_ == generation) {
                        const auto& bytes = std::get<std::string>(outcome);
                        QImage preview;
                        preview.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                             static_cast<int>(bytes.size()), "PNG");
                        // Selection, preview and option are set together, so they stem from the
                        // same load.
                        model->coverSelection_ = selection;
                        model->setCoverPreview(std::move(preview));
                        model->writeOption(&ToolOptions::cover, std::optional<FileUrl>(file));
                        model->setCoverLoading(false);
                    }
                } catch (...) {
                    // The failure of a superseded load is dropped, since the loading flag and the
                    // error now belong to the newer one.
                    if (model->coverGeneration_ == generation) {
                        model->setCoverLoading(false);
                        model->setError(describe(std::current_exception()));
                    }
                }
            }
            // Reached on success, on failure and when the model is gone, because the handler above
            // catches everything.
            request->complete();
        });
    services_.work->renderCoverPreview(request, file, std::move(answer));
}

}  // namespace tamarindle
