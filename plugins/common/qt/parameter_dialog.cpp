/*
 * Builds and runs the parameter dialog of one plug-in instance on top of ParameterDialogModel,
 * which holds the values and decides what each action does. Each click, whether on a button or on
 * a value display, becomes a command sent to the dialog's own MessageWindow. That command comes
 * back through message() and run_command(), so a click and a command from whoever holds the handle
 * take the same path. The knobs and choice buttons call the model directly. After most changes,
 * show_all() places the rows again and refreshes the displays, knobs, bypass picture and caption
 * from the model.
 */
#include "parameter_dialog.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>

#include "dialog_look.h"
#include "kcl32.h"
#include "platform/modules.h"
#include "platform/windows.h"
#include "preset_dialog.h"
#include "trvfx32.h"
#include "value_dialogs.h"

namespace fx::qt {

// The dialog's own caption: the text on a dark bar; dragging it moves the
// window, and the owner hears when a move starts and ends.
class CaptionBar final : public QWidget {
public:
    // The callback hears false when a left-button drag starts and true when it ends.
    CaptionBar(QWidget& parent, std::function<void(bool ended)> moved) : QWidget(&parent), moved_(std::move(moved)) {
        setObjectName(QStringLiteral("caption"));
        setCursor(Qt::SizeAllCursor);
    }
    void set_text(const QString& text) {
        text_ = text;
        setAccessibleName(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), colours::caption);
        painter.setPen(colours::text);
        const QRect area = rect().adjusted(4, 0, -4, 0);
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text_, Qt::ElideRight, area.width()));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // The offset from the window's corner to the grab point keeps that point under the cursor
        // while dragging; an empty offset means no drag is in progress.
        grab_offset_ = event->globalPosition().toPoint() - window()->pos();
        moved_(false);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (grab_offset_) window()->move(event->globalPosition().toPoint() - *grab_offset_);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release without a matching left press is ignored, so the owner never hears an end
        // without a start.
        if (event->button() != Qt::LeftButton || !grab_offset_) return;
        grab_offset_.reset();
        moved_(true);
    }

private:
    std::function<void(bool)> moved_;
    QString text_;
    std::optional<QPoint> grab_offset_;
};

namespace {

// All geometry constants are in dialog units and are turned into pixels by units(), units_x() and
// units_y().
constexpr int dialog_width = 164;
constexpr int rows_top = 14;
constexpr int rows_bottom_margin = 5;
constexpr int largest_row = 16;
constexpr int buttons_left = 121;
constexpr int button_width = 40;

// The buttons' control numbers.
namespace control {
constexpr int close = 1;
constexpr int init = 6;
constexpr int compare = 7;
constexpr int load = 10;
constexpr int save = 11;
constexpr int bypass = 33;
constexpr int help = 34;
}  // namespace control

std::optional<std::filesystem::path> choose_file(const Plugin& plugin, const FileRequest& request) {
    const TrvFxInfo* info = plugin.info();
    if (!info) return std::nullopt;
    // The host's file chooser comes through the info block; when there is no info block or no
    // routine, the dialog behaves as if the user cancelled.
    auto* select = platform::procedures::as<decltype(trvFXFileSel)>(info->file_select_routine);
    if (!select) return std::nullopt;
    // The buffer is zero-filled so that it holds an empty string unless the routine writes a path.
    std::array<char, 1024> path{};
    // The filter's pairs are zero-separated; c_str() adds the closing empty entry.
    if (select(info->parent_window, request.save ? 1 : 0, request.title.c_str(), request.filter.c_str(), path.data(),
               static_cast<std::uint32_t>(path.size())) == 0)
        return std::nullopt;
    return std::filesystem::path(path.data());
}

}  // namespace

QSize ParameterDialog::size_in_units(std::size_t parameter_count) {
    // The height comes in four steps. For example, 7 shown parameters fall in the "up to 8" step
    // and give 164 × 122 units.
    const int height = parameter_count <= 5 ? 81 : parameter_count <= 8 ? 122 : parameter_count <= 11 ? 146 : 251;
    return {dialog_width, height};
}

ParameterDialog::ParameterDialog(Plugin& plugin, int instance)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), plugin_(plugin), instance_(instance),
      model_(plugin, instance, {plugin.definition().dialog.linked, plugin.definition().dialog.refresh}),
      window_(TRVFXWD, "fxparameters", parent_window_of(plugin), *this) {
    setObjectName(QStringLiteral("parameters%1").arg(instance));
    // Closing must not delete the dialog, because the owner destroys it after close_requested.
    setAttribute(Qt::WA_DeleteOnClose, false);
    apply_dialog_look(*this);
    // The size follows the number of rows shown at opening and stays fixed afterwards, even if
    // later values show more or fewer rows.
    const QSize size = size_in_units(shown_count());
    setFixedSize(units_x(size.width()), units_y(size.height()));
    setWindowTitle(text_of(plugin.definition(), StringId::plugin_name));
    caption_ = new CaptionBar(*this, [this](bool ended) { notify_move(ended); });
    caption_->setGeometry(units(12, 0, dialog_width - 24, 11));
    build_parameter_rows();
    build_buttons();
    show_all();
}

// The knobs go with the base class and still notify (focus lost) on the way.
ParameterDialog::~ParameterDialog() {
    // The dialog's members, model_ and rows_, are gone before the QWidget base destroys the knobs,
    // so knob_notified must no longer run.
    for (const Row& row : rows_)
        if (row.knob) row.knob->disconnect(this);
}

bool ParameterDialog::shown(std::size_t index) const {
    const auto hook = plugin_.definition().dialog.shown;
    // Without a hook every parameter is shown; the hook decides from the instance's current
    // values.
    return !hook || hook(index, plugin_.instance(instance_)->values());
}

std::size_t ParameterDialog::shown_count() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < model_.parameter_count(); ++i) count += shown(i) ? 1 : 0;
    // The count is at least 1, so the row height division never divides by zero.
    return std::max<std::size_t>(count, 1);
}

void ParameterDialog::build_parameter_rows() {
    const int area_height = size_in_units(shown_count()).height() - rows_top - rows_bottom_margin;
    // For 7 shown parameters: 122 − 14 − 5 = 103 units, and 103 / 7 = 14 per row. For 3
    // parameters, 62 / 3 = 20 is capped at 16.
    row_height_ = std::min(largest_row, area_height / static_cast<int>(shown_count()));
    (new GroupFrame(QString(), *this, window_.handle()))
        ->setGeometry(units(2, rows_top - 2, buttons_left - 4, area_height + 4));
    const auto buttons = plugin_.definition().dialog.buttons;
    // Every parameter gets a row, shown or not, so the index into rows_ is always the parameter
    // index; place_rows only hides rows.
    for (std::size_t i = 0; i < model_.parameter_count(); ++i) {
        Row& row = rows_.emplace_back();
        const std::string_view label = model_.descriptor(i).label;
        row.label = new QLabel(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())), this);
        row.label->setFont(label_font());
        // Parameters the plug-in's buttons hook picks get one button per listed value instead of a
        // display and knob.
        if (buttons && buttons(i))
            add_choices(i, row);
        else
            add_knob(i, row);
    }
    place_rows();
}

void ParameterDialog::add_knob(std::size_t index, Row& row) {
    row.display = new ValueDisplay(*this);
    row.display->setObjectName(QStringLiteral("value%1").arg(index));
    // A click on the display goes through the window as a command, and run_command then opens the
    // value dialog.
    connect(row.display, &ValueDisplay::clicked, this, [this, index] { window_.command(control_number(index)); });
    // The knob takes the control number after its display's.
    row.knob = qobject_cast<kcl::Knob*>(kcl::createControl(kcl::knob_class, *this, control_number(index) + 1));
    row.knob->setRange(0, model_.knob_maximum(index), false);
    row.knob->setFirstColour(Qt::black, false);
    row.knob->setSecondColour(Qt::white, false);
    connect(row.knob, &kcl::Control::notified, this,
            [this, index](int code, int, kcl::Control*) { knob_notified(index, code); });
}

void ParameterDialog::add_choices(std::size_t index, Row& row) {
    const ParamDescriptor& descriptor = model_.descriptor(index);
    for (std::size_t choice = 0; choice < descriptor.texts.list.size(); ++choice) {
        const std::string_view text = descriptor.texts.list[choice];
        auto* button = new PushButton(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), *this);
        button->setCheckable(true);
        button->setFont(label_font());
        // Choosing a value may change which rows are shown, so the whole dialog is refreshed, not
        // just this row.
        connect(button, &QPushButton::clicked, this, [this, index, choice] {
            model_.choose_listed(index, choice);
            show_all();
        });
        row.choices.push_back(button);
    }
}

void ParameterDialog::place_rows() {
    // The knob is square and fits the row height in both directions; its right edge sits 5 units
    // left of the button column.
    const int knob_side = std::min(units_x(row_height_), units_y(row_height_));
    constexpr int values_left = 50;
    constexpr int values_width = buttons_left - 5 - values_left;
    int top = rows_top;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        const bool visible = shown(i);
        row.label->setVisible(visible);
        if (row.display) row.display->setVisible(visible);
        if (row.knob) row.knob->setVisible(visible);
        for (PushButton* button : row.choices) button->setVisible(visible);
        if (!visible) continue;
        row.label->setGeometry(units(6, top, values_left - 6, row_height_));
        if (row.display) row.display->setGeometry(units(values_left, top + 1, 44, row_height_ - 2));
        if (row.knob) row.knob->setGeometry(units_x(buttons_left - 5) - knob_side, units_y(top), knob_side, knob_side);
        // The choice buttons share the value area evenly. For example, three choices in 121 − 5 −
        // 50 = 66 units are 22 units apart and 21 wide.
        const int choice_width = row.choices.empty() ? 0 : values_width / static_cast<int>(row.choices.size());
        for (std::size_t c = 0; c < row.choices.size(); ++c)
            row.choices[c]->setGeometry(
                units(values_left + static_cast<int>(c) * choice_width, top + 1, choice_width - 1, row_height_ - 2));
        top += row_height_;
    }
}

void ParameterDialog::build_buttons() {
    command_button(QStringLiteral("X"), control::close)->setGeometry(units(dialog_width - 11, 1, 10, 9));
    PushButton* help = command_button(QStringLiteral("?"), control::help);
    help->setObjectName(QStringLiteral("help"));
    help->setGeometry(units(1, 1, 10, 9));

    // For that one plug-in name, the save button's text reads SAUE; its control number is
    // unchanged.
    const bool saue = plugin_.definition().name == "Stereo Chorus";
    const std::array<std::pair<QString, int>, 4> column{{
        {QStringLiteral("INIT"), control::init},
        {QStringLiteral("COMPARE"), control::compare},
        {QStringLiteral("LOAD"), control::load},
        {saue ? QStringLiteral("SAUE") : QStringLiteral("SAVE"), control::save},
    }};
    // The column buttons sit 13 units apart from 13 down (13, 26, 39, 52), so the bypass button
    // starts at 65.
    int top = rows_top - 1;
    for (const auto& [text, number] : column) {
        command_button(text, number)->setGeometry(units(buttons_left, top, button_width, 12));
        top += 13;
    }
    bypass_ = command_button(QStringLiteral("BYPASS"), control::bypass);
    // The bypass button's size is given in pixels, not units, to match its 60 × 22 pictures.
    bypass_->setGeometry(units_x(buttons_left), units_y(top), 60, 22);
    bypass_->setIcon(bypass_picture(model_.bypassed()));
}

PushButton* ParameterDialog::command_button(const QString& text, int number) {
    auto* button = new PushButton(text, *this);
    connect(button, &QPushButton::clicked, this, [this, number] { window_.command(number); });
    return button;
}

win::LParam ParameterDialog::message(std::uint32_t message, win::WParam first, win::LParam) {
    // Message 1280 is answered whatever its first parameter.
    if (message == reload_message) {
        reload();
        return 1;
    }
    // Any other message, or a command with an unknown control number, answers 0.
    return message == win::msg_command && run_command(command_control(first)) ? 1 : 0;
}

bool ParameterDialog::run_command(int number) {
    switch (number) {
        case control::close: emit close_requested(); return true;
        case control::init: model_.init(); show_all(); return true;
        case control::compare: model_.compare(); show_all(); return true;
        case control::load: load_or_save(false); return true;
        case control::save: load_or_save(true); return true;
        case control::bypass: toggle_bypass(); return true;
        case control::help: show_help_menu(); return true;
        default: break;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (control_number(i) != number) continue;
        // Only a shown row with a value display answers its number; choice rows and hidden rows
        // refuse the command.
        if (!rows_[i].display || !shown(i)) return false;
        open_value_dialog(i);
        return true;
    }
    return false;
}

void ParameterDialog::show_all() {
    place_rows();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        show_value(i);
        if (rows_[i].knob) rows_[i].knob->setPosition(model_.knob_position(i));
    }
    bypass_->setIcon(bypass_picture(model_.bypassed()));
    show_caption();
}

void ParameterDialog::post_reload() { window_.post(*this, reload_message, 1, 0); }

void ParameterDialog::reload() {
    model_.reload();
    show_all();
}

void ParameterDialog::values_replaced() {
    model_.values_replaced();
    show_all();
}

void ParameterDialog::closeEvent(QCloseEvent* event) {
    // The window manager's close is turned into the same request as the X button, and the owner
    // does the destroying.
    event->ignore();
    emit close_requested();
}

void ParameterDialog::knob_notified(std::size_t index, int code) {
    if (code == kcl::knob_notifications.changed) {
        // When the model refuses the position, nothing is redrawn.
        if (!model_.knob_moved(index, rows_[index].knob->position())) return;
        show_value(index);
        show_caption();
    } else if (code == kcl::knob_notifications.released) {
        // On release, the model may have changed other values, which calls for a full redraw; the
        // caption is refreshed either way.
        if (model_.knob_released(index)) show_all();
        show_caption();
    }
}

void ParameterDialog::open_value_dialog(std::size_t index) {
    // The dialog is refreshed only when the value dialog reports a change.
    if (!run_value_dialog(model_, index, plugin_.definition(), *this, window_.handle())) return;
    show_all();
}

void ParameterDialog::show_value(std::size_t index) {
    const Row& row = rows_[index];
    if (row.display) row.display->show_text(model_.value_text(index));
    for (std::size_t c = 0; c < row.choices.size(); ++c)
        row.choices[c]->setChecked(static_cast<int>(c) == model_.knob_position(index));
}

void ParameterDialog::show_caption() { caption_->set_text(QString::fromStdString(model_.caption())); }

void ParameterDialog::toggle_bypass() { bypass_->setIcon(bypass_picture(model_.toggle_bypass())); }

void ParameterDialog::load_or_save(bool save) {
    const PluginDefinition& definition = plugin_.definition();
    const bool yes = ask(this, definition, save ? ParameterDialogModel::save_question()
                                                : ParameterDialogModel::load_question());
    // The model turns the answer into either a preset dialog mode or a file request. A cancelled
    // file chooser shows no message, but the dialog is refreshed either way.
    const LoadSaveStep step = save ? model_.save_answered(yes) : model_.load_answered(yes);
    if (const auto* mode = std::get_if<PresetMode>(&step)) {
        run_preset_dialog(plugin_, instance_, *mode, this, window_.handle());
    } else if (const auto path = choose_file(plugin_, std::get<FileRequest>(step))) {
        show_message(this, definition, save ? model_.save_effect_file(*path) : model_.load_effect_file(*path));
    }
    show_all();
}

void ParameterDialog::show_help_menu() {
    QMenu menu(this);
    connect(menu.addAction(QStringLiteral("About...")), &QAction::triggered, this, [this] {
        const PluginDefinition& definition = plugin_.definition();
        show_message(this, definition,
                     QStringLiteral("%1\nVersion %2")
                         .arg(text_of(definition, StringId::plugin_name),
                              QString::fromUtf8(definition.version.data(),
                                                static_cast<qsizetype>(definition.version.size()))));
    });
    connect(menu.addAction(QStringLiteral("Help")), &QAction::triggered, this, &ParameterDialog::open_help_file);
    menu.exec(QCursor::pos());
}

void ParameterDialog::open_help_file() {
    const PluginDefinition& definition = plugin_.definition();
    const QString name = text_of(definition, StringId::help_file);
    // The help file is looked for in the folder of the preset store.
    const std::filesystem::path file = plugin_.preset_store_path().parent_path() / name.toStdString();
    std::error_code error;
    // The error_code overload keeps a missing or unreadable folder from throwing; the message
    // below covers that case as well as a failed open.
    if (std::filesystem::is_regular_file(file, error) &&
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string()))))
        return;
    show_message(this, definition, QStringLiteral("The help file %1 cannot be opened.").arg(name));
}

void ParameterDialog::notify_move(bool ended) const {
    const TrvFxInfo* info = plugin_.info();
    // Nothing is sent before the info block exists or when it names no notify message.
    if (info && info->notify_message != 0)
        platform::windows::send(info->parent_window, info->notify_message, ended ? 1 : 0, 0);
}

}  // namespace fx::qt
