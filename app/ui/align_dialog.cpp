/*
 * Offers the three alignment modes as one radio group whose ids are the AlignMode values, so a
 * mode converts to an id and back by a plain cast.
 */
#include "ui/align_dialog.h"

#include <QButtonGroup>

#include <array>

#include "core/strings.h"

namespace ui {

AlignDialog::AlignDialog(core::Prompter& prompter, core::AlignMode initial, QWidget* parent)
        : EntryDialog(prompter, "alignDialog", QString::fromUtf8(core::text::align_title.data()), parent),
          mode_(initial) {
    using core::AlignMode;
    const std::array<Choice, 3> modes{{{"alignLeft", tr("Left align"), static_cast<int>(AlignMode::left)},
                                       {"alignRight", tr("Right align"), static_cast<int>(AlignMode::right)},
                                       {"alignSpace", tr("Space equally"), static_cast<int>(AlignMode::space_equally)}}};
    modes_ = choiceGroup(tr("Align"), modes, static_cast<int>(initial));
}

// checkedId gives −1 when no button is checked; max maps that to id 0, whichever mode has that
// value.
void AlignDialog::apply() { mode_ = static_cast<core::AlignMode>(std::max(modes_->checkedId(), 0)); }

}  // namespace ui
