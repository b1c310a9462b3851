/*
 * Lays out the move dialog: a time field, a Later/Earlier choice and a tracks field, each started
 * from the given MoveValues. EntryDialog calls apply() to turn the fields back into values_.
 * values_ holds the initial values until apply() runs.
 */
#include "ui/move_dialog.h"

#include <QButtonGroup>
#include <QFormLayout>

#include <array>

#include "core/grid_geometry.h"
#include "core/strings.h"

namespace ui {
namespace {

enum Direction { later, earlier };
// The range is symmetric: with N tracks a move may go from -(N-1) to N-1, so it never shifts past
// the last track in either direction.
constexpr core::NumberRange track_range{-(core::GridGeometry::tracks - 1), core::GridGeometry::tracks - 1};

}  // namespace

MoveDialog::MoveDialog(core::Prompter& prompter, const core::MoveValues& initial, const core::TimeFormat& format,
                       QWidget* parent)
        : EntryDialog(prompter, "moveDialog", QString::fromUtf8(core::text::move_title.data()), parent),
          values_(initial) {
    QFormLayout* time = group(tr("By a time"));
    time_ = timeField("moveTime", format, initial.time);
    time->addRow(time_->form(), time_);
    const std::array<Choice, 2> directions{{{"moveLater", tr("Later"), later}, {"moveEarlier", tr("Earlier"), earlier}}};
    // The button ids are the Direction values, so checkedId() in apply() compares directly with
    // earlier.
    direction_ = choiceGroup(tr("Direction"), directions, initial.earlier ? earlier : later);
    QFormLayout* tracks = group(tr("By tracks"));
    tracks_ = numberField("moveTracks", track_range, initial.tracks);
    tracks->addRow(tr("Tracks (up -, down +)"), tracks_);
}

void MoveDialog::apply() {
    // earlier is true only when the Earlier button is checked. Any other id reads as Later.
    values_ = {*time_->value(), direction_->checkedId() == earlier, *tracks_->value()};
}

}  // namespace ui
