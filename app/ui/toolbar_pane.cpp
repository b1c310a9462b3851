/*
 * Builds the transport and tool strip and turns its clicks, held buttons, key commands and typed
 * times into signals and changes to the shared program state. Each control is made by addButton,
 * which files it under a command id in one map; later code finds buttons only through that map, so
 * the build steps must run before anything shows state. A held wind button moves the position at
 * once and then on every tick of a repeat timer. When a key held it, an application-wide event
 * filter and a one-shot timer decide when it lets go. The fields, tool group and play buttons are
 * redrawn from the state and the stored play flags, not from the click itself.
 */
#include "ui/toolbar_pane.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include "core/commands.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "ui/time_field.h"

namespace ui {
namespace {

using core::WindButton;

constexpr int group_spacing = 10;
constexpr const char* help_property = "toolbarHelp";

// The size is passed explicitly because a string_view need not end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Every strip uses this: no margins and one pixel between buttons, so the groups are spaced only
// by the explicit group_spacing gaps.
QHBoxLayout* row(QWidget* owner) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    return layout;
}

// A framed, centred read-only label, used for the SOLO lamp and the shuttle speed.
QLabel* sunken(const QString& text) {
    auto* label = new QLabel(text);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// The timers are only configured and connected here; neither starts until a wind button is
// pressed.
ToolbarPane::ToolbarPane(core::ProgramState& state, QWidget* parent)
        : QWidget(parent), state_(state), tools_(new QButtonGroup(this)) {
    setObjectName("toolbarPane");
    setFixedHeight(pane_height);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    tools_->setExclusive(true);
    repeat_.setInterval(repeat_period);
    connect(&repeat_, &QTimer::timeout, this, &ToolbarPane::windStep);
    // Single shot, so a key-held wind lets go once if no key repeat restarts it within
    // release_wait ms.
    key_release_.setSingleShot(true);
    key_release_.setInterval(release_wait);
    connect(&key_release_, &QTimer::timeout, this, &ToolbarPane::releaseWind);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setHorizontalSpacing(group_spacing);
    layout->setVerticalSpacing(2);
    layout->addWidget(buildTransport(), 0, 0);
    layout->addWidget(buildModes(), 0, 1);
    layout->addWidget(buildTools(), 1, 0);
    layout->addWidget(buildSwitches(), 1, 1);
    // The times stand at the right end, where the eye finds them.
    layout->setColumnStretch(2, 1);
    layout->addWidget(buildFields(), 0, 3, 2, 1);

    // These run after every strip is built because they look buttons up by id; selectTool
    // dereferences the lookup, so state_.tool must name a known tool.
    showSyncState();
    showShuttle();
    setSolo(false);
    selectTool(*core::tool_of_command(core::cmd::tool_position + state_.tool - core::first_tool));
}

// A key-held wind has the application-wide filter installed; releasing removes it before the pane
// goes.
ToolbarPane::~ToolbarPane() { releaseWind(); }

// Registers the button under its id, so a second button with the same id replaces the first in the
// map. The event filter shows the help text on hover.
QToolButton* ToolbarPane::addButton(int id, const QString& text, const QString& help, bool checkable) {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("toolbarButton%1").arg(id));
    button->setText(text);
    button->setCheckable(checkable);
    button->setProperty(help_property, help);
    button->installEventFilter(this);
    buttons_[id] = button;
    return button;
}

// Returns null for an id that no strip registered.
QToolButton* ToolbarPane::button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

QWidget* ToolbarPane::buildTransport() {
    namespace cmd = core::cmd;
    struct Wind {
        int id;
        const char* text;
        const char* help;
    };
    constexpr std::array<Wind, 4> winds{{{cmd::fast_rewind, "<<", "Fast rewind (F1; Ctrl: scroll the grid)"},
                                         {cmd::rewind, "<", "Rewind (F2; Ctrl: scroll the grid)"},
                                         {cmd::forward, ">", "Forward (F3; Ctrl: scroll the grid)"},
                                         {cmd::fast_forward, ">>", "Fast forward (F4; Ctrl: scroll the grid)"}}};
    auto* strip = new QWidget;
    QHBoxLayout* layout = row(strip);
    for (const Wind& wind : winds) {
        QToolButton* b = addButton(wind.id, wind.text, tr(wind.help));
        // The four wind ids must run consecutively from fast_rewind, because the button's
        // WindButton index is its offset: rewind gives 1, fast_forward 3.
        const auto which = static_cast<WindButton>(wind.id - cmd::fast_rewind);
        // A mouse press holds the wind until the button is released; it starts no key-release
        // timer.
        connect(b, &QToolButton::pressed, this, [this, which] { pressWind(which, false); });
        connect(b, &QToolButton::released, this, &ToolbarPane::releaseWind);
        layout->addWidget(b);
    }
    layout->addSpacing(group_spacing);
    layout->addWidget(addButton(cmd::stop, "STOP", tr("Stop playing (F5)")));
    layout->addWidget(addButton(cmd::play, "PLAY", tr("Play from the current position (F6)"), true));
    layout->addWidget(addButton(cmd::loop_play, "LOOP", tr("Play between the locators again and again (F7)"), true));
    layout->addWidget(addButton(cmd::record_window, "REC", tr("The record window (F8)")));
    // These clicks go through command(), the same path the router uses, so they also emit
    // commandReceived.
    for (int id : {cmd::stop, cmd::play, cmd::loop_play, cmd::record_window})
        connect(button(id), &QToolButton::clicked, this, [this, id] { command(id); });
    layout->addSpacing(group_spacing);
    layout->addWidget(addButton(cmd::clock_toggle, "EXT CLK", tr("External clock on or off (F11)"), true));
    layout->addWidget(addButton(cmd::sync_send_toggle, "SYNC", tr("Send synchronisation on or off (F12)"), true));
    for (int id : {cmd::clock_toggle, cmd::sync_send_toggle})
        connect(button(id), &QToolButton::clicked, this, [this, id] { command(id); });
    return strip;
}

QWidget* ToolbarPane::buildModes() {
    auto* strip = new QWidget;
    QHBoxLayout* layout = row(strip);
    auto* modes = new QButtonGroup(strip);
    // The mode ids run from mode_mix in this order; showPlayMode relies on the same offset.
    const std::array<std::pair<std::string_view, const char*>, 3> texts{
        {{core::text::mode_mix, "Mix mode: the mix is rendered, then played"},
         {core::text::mode_preview, "Preview mode: the mix plays as it is computed"},
         {core::text::mode_real_time, "Real time mode: the elements marked for it play as they are computed"}}};
    for (int i = 0; i < 3; ++i) {
        const int id = core::cmd::mode_mix + i;
        QToolButton* b = addButton(id, qt(texts[static_cast<std::size_t>(i)].first),
                                   tr(texts[static_cast<std::size_t>(i)].second), true);
        modes->addButton(b);
        // The mode buttons emit a command for the program to run instead of going through
        // command(); they light only when showPlayMode is called.
        connect(b, &QToolButton::clicked, this, [this, id] { Q_EMIT commandRequested(id); });
        layout->addWidget(b);
    }
    layout->addSpacing(group_spacing);
    solo_ = sunken("SOLO");
    solo_->setObjectName("soloLamp");
    // Sized to the text plus a margin, so the width stays the same whether the lamp is lit or not.
    solo_->setMinimumWidth(solo_->fontMetrics().horizontalAdvance("SOLO") + 12);
    solo_->setProperty(help_property, tr("Lit while a track plays solo"));
    solo_->installEventFilter(this);
    layout->addWidget(solo_);
    layout->addStretch(1);
    return strip;
}

QWidget* ToolbarPane::buildSwitches() {
    auto* strip = new QWidget;
    QHBoxLayout* layout = row(strip);
    QToolButton* automation = addButton(automation_button, "AUTO", tr("Automation on or off"), true);
    QToolButton* kind = addButton(automation_kind_button, "V/B", tr("Alternate Automation Volume/Balance"), true);
    automation->setChecked(state_.automation_on);
    kind->setChecked(state_.automation_balance);
    // Either button writes both flags, so the state always matches both buttons whichever one
    // toggled.
    for (QToolButton* b : {automation, kind})
        connect(b, &QToolButton::toggled, this, [this, automation, kind] {
            state_.automation_on = automation->isChecked();
            state_.automation_balance = kind->isChecked();
            Q_EMIT automationChanged(state_.automation_on, state_.automation_balance);
        });
    layout->addWidget(automation);
    layout->addWidget(kind);
    layout->addSpacing(group_spacing);
    QToolButton* backward = addButton(shuttle_backward, "S<", tr("Shuttle backwards while held"));
    QToolButton* forward = addButton(shuttle_forward, "S>", tr("Shuttle forwards while held"));
    // direction is -1 for backward and 1 for forward; pressing and releasing call pressShuttle
    // with it.
    for (auto [b, direction] : {std::pair{backward, -1}, std::pair{forward, 1}}) {
        connect(b, &QToolButton::pressed, this, [this, direction] { pressShuttle(direction, true); });
        connect(b, &QToolButton::released, this, [this, direction] { pressShuttle(direction, false); });
    }
    QToolButton* slower = addButton(shuttle_slower, "J-", tr("Shuttle slower"));
    QToolButton* faster = addButton(shuttle_faster, "J+", tr("Shuttle faster"));
    connect(slower, &QToolButton::clicked, this, [this] { stepShuttle(-1); });
    connect(faster, &QToolButton::clicked, this, [this] { stepShuttle(1); });
    shuttle_speed_ = sunken({});
    shuttle_speed_->setObjectName("shuttleSpeed");
    // Wide enough for two digits.
    shuttle_speed_->setMinimumWidth(shuttle_speed_->fontMetrics().horizontalAdvance("00") + 10);
    layout->addWidget(backward);
    layout->addWidget(forward);
    layout->addWidget(slower);
    layout->addWidget(shuttle_speed_);
    layout->addWidget(faster);
    layout->addStretch(1);
    return strip;
}

QWidget* ToolbarPane::buildTools() {
    auto* strip = new QWidget;
    QHBoxLayout* layout = row(strip);
    for (const core::GridTool& tool : core::grid_tools) {
        // For example, a tool whose code is first_tool gets the id tool_position. The group id is
        // the tool code itself, so selectTool finds the button by code.
        const int id = core::cmd::tool_position + tool.code - core::first_tool;
        // The help ends with the tool's key in upper case, such as " (P)" for the key 'p'.
        const QString help = qt(tool.help) + QStringLiteral(" (%1)").arg(QChar(tool.key).toUpper());
        QToolButton* b = addButton(id, qt(tool.label), help, true);
        tools_->addButton(b, tool.code);
        connect(b, &QToolButton::clicked, this, [this, id] { command(id); });
        layout->addWidget(b);
    }
    layout->addStretch(1);
    return strip;
}

QWidget* ToolbarPane::buildFields() {
    auto* box = new QWidget;
    auto* layout = new QGridLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(3);
    layout->setVerticalSpacing(1);
    left_ = new TimeField;
    right_ = new TimeField;
    position_ = new TimeField;
    left_->setObjectName("leftLocatorField");
    right_->setObjectName("rightLocatorField");
    position_->setObjectName("positionField");
    QFont big = position_->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    position_->setFont(big);
    // The width is measured on the widest time text, so shown times do not resize the fields; the
    // position field is measured again after its larger font is set.
    const int locator_width = left_->fontMetrics().horizontalAdvance("00:00:00:000") + 16;
    left_->setFixedWidth(locator_width);
    right_->setFixedWidth(locator_width);
    position_->setFixedWidth(position_->fontMetrics().horizontalAdvance("00:00:00:000") + 16);
    position_->setMinimumHeight(pane_height - 8);
    position_->setAlignment(Qt::AlignCenter);
    const std::array<std::pair<TimeField*, QString>, 3> helps{
        {{left_, tr("Left locator: type a time, Enter moves it")},
         {right_, tr("Right locator: type a time, Enter moves it")},
         {position_, tr("Current position: type a time, Enter moves the cursor")}}};
    for (const auto& [field, help] : helps) {
        field->setProperty(help_property, help);
        field->installEventFilter(this);
        // Text a field cannot read as a time is reported as a message.
        connect(field, &TimeField::unreadable, this, &ToolbarPane::messageRequested);
    }
    connect(left_, &TimeField::timeEntered, this, [this](quint32 ms) { enterLocator(false, ms); });
    connect(right_, &TimeField::timeEntered, this, [this](quint32 ms) { enterLocator(true, ms); });
    connect(position_, &TimeField::timeEntered, this, [this](quint32 ms) {
        // The field is shown again before the signal, which also reformats it and the locators.
        showPosition(ms);
        Q_EMIT positionChosen(ms);
    });
    layout->addWidget(new QLabel("L"), 0, 0);
    layout->addWidget(left_, 0, 1);
    layout->addWidget(new QLabel("R"), 1, 0);
    layout->addWidget(right_, 1, 1);
    layout->addWidget(position_, 0, 2, 2, 1);
    return box;
}

// Key commands arrive here. Wind commands go to pressWind as key-held, and a repeated key command
// only restarts the key-release timer there.
void ToolbarPane::command(int command) {
    Q_EMIT commandReceived(command);
    namespace cmd = core::cmd;
    if (command >= cmd::fast_rewind && command <= cmd::fast_forward) {
        pressWind(static_cast<WindButton>(command - cmd::fast_rewind), true);
        return;
    }
    if (const core::GridTool* tool = core::tool_of_command(command)) {
        selectTool(*tool);
        return;
    }
    switch (command) {
        case cmd::stop: Q_EMIT stopRequested(); break;
        case cmd::play: Q_EMIT playRequested(); break;
        case cmd::loop_play: Q_EMIT loopPlayRequested(); break;
        case cmd::record_window: Q_EMIT recordWindowRequested(); break;
        case cmd::clock_toggle: toggleSync(true); break;
        case cmd::sync_send_toggle: toggleSync(false); break;
        default: break;
    }
    // The play buttons show what playing does, not the click.
    showPlayState(playing_, looping_);
}

// Any command other than the three focus commands is ignored.
void ToolbarPane::focusField(int command) {
    namespace cmd = core::cmd;
    TimeField* field = command == cmd::focus_left_locator    ? left_
                       : command == cmd::focus_right_locator ? right_
                       : command == cmd::focus_position      ? position_
                                                             : nullptr;
    if (!field) return;
    field->setFocus(Qt::ShortcutFocusReason);
    // Selecting the text means typing replaces the shown time.
    field->selectAll();
}

void ToolbarPane::pressWind(WindButton wind, bool byKey) {
    // The same wind again: for a key, this is a key repeat, so the release timer starts over; for
    // the mouse it changes nothing.
    if (held_ == wind) {
        if (held_by_key_) key_release_.start();  // a key repeat: still held
        return;
    }
    // Only one wind is held at a time; a different one ends the previous hold first.
    releaseWind();
    held_ = wind;
    held_by_key_ = byKey;
    QToolButton* b = button(core::cmd::fast_rewind + static_cast<int>(wind));
    if (byKey) {
        // A key press does not push the button, so it is shown down by hand. The application-wide
        // filter lets eventFilter see the key release whatever has focus; the timer ends the hold
        // if that release never arrives.
        b->setDown(true);
        b->setFocus(Qt::ShortcutFocusReason);
        qApp->installEventFilter(this);
        key_release_.start();
    }
    // The first step runs at once; the repeat timer then steps every repeat_period ms.
    windStep();
    repeat_.start();
}

void ToolbarPane::releaseWind() {
    if (!held_) return;
    // Only a key hold installed the filter and set the button down, so only a key hold undoes
    // them.
    if (held_by_key_) {
        qApp->removeEventFilter(this);
        button(core::cmd::fast_rewind + static_cast<int>(*held_))->setDown(false);
    }
    held_.reset();
    repeat_.stop();
    key_release_.stop();
}

void ToolbarPane::windStep() {
    if (!held_) return;
    // Ctrl is read at each step, so pressing or releasing it during a hold switches between
    // scrolling the grid and moving the position.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) {
        Q_EMIT gridScrollRequested(static_cast<int>(*held_));
        return;
    }
    const std::uint32_t moved =
        core::moved_time(position_ms_, core::position_step(*held_, state_.settings.grdzoom));
    // Nothing is shown or emitted when the step leaves the position where it was.
    if (moved == position_ms_) return;
    showPosition(moved);
    Q_EMIT positionChosen(moved);
}

void ToolbarPane::selectTool(const core::GridTool& tool) {
    state_.tool = tool.code;
    // The tool group is exclusive, so checking this button clears the tool that was checked
    // before.
    tools_->button(tool.code)->setChecked(true);
    Q_EMIT helpRequested(qt(tool.help));
    Q_EMIT toolChanged(tool.code);
}

void ToolbarPane::toggleSync(bool externalClock) {
    const std::int32_t error = externalClock ? core::toggle_external_clock(state_.settings)
                                             : core::toggle_sync_send(state_.settings);
    // The buttons are redrawn from the settings even when the toggle reports an error, so they
    // show the state the settings actually hold.
    showSyncState();
    if (error) Q_EMIT messageRequested(QString::fromStdString(core::engine_error_text(error)));
}

void ToolbarPane::showSyncState() {
    button(core::cmd::clock_toggle)->setChecked(state_.settings.clocktp != 0);
    button(core::cmd::sync_send_toggle)->setChecked(state_.settings.synchro != 0);
}

void ToolbarPane::showPlayMode(int mode) {
    // Modes outside the three buttons have no button and are ignored.
    if (QToolButton* b = button(core::cmd::mode_mix + mode)) b->setChecked(true);
}

void ToolbarPane::showPosition(quint32 ms) {
    // The stored position is what windStep moves from.
    position_ms_ = ms;
    position_->showTime(core::time_format(state_.settings), ms);
    showLocators();
}

void ToolbarPane::enterLocator(bool right, quint32 ms) {
    core::Locators locators{state_.settings.leftloc, state_.settings.righloc};
    // Both values are written back from the result, not only the one entered.
    locators = right ? locators.with_right(ms) : locators.with_left(ms);
    state_.settings.leftloc = locators.left;
    state_.settings.righloc = locators.right;
    showLocators();
    Q_EMIT locatorsChanged();
}

void ToolbarPane::showLocators() {
    const core::TimeFormat format = core::time_format(state_.settings);
    left_->showTime(format, state_.settings.leftloc);
    right_->showTime(format, state_.settings.righloc);
}

void ToolbarPane::showPlayState(bool playing, bool looping) {
    playing_ = playing;
    // Looping counts only while playing: (true, true) checks LOOP alone, (true, false) checks PLAY
    // alone, and (false, true) checks neither.
    looping_ = playing && looping;
    button(core::cmd::play)->setChecked(playing_ && !looping_);
    button(core::cmd::loop_play)->setChecked(looping_);
}

void ToolbarPane::setSolo(bool on) {
    solo_lit_ = on;
    solo_->setStyleSheet(on ? "background: #e02020; color: #ffff60; font-weight: bold;" : "color: #808080;");
}

void ToolbarPane::pressShuttle(int direction, bool down) {
    // The requested direction is 0 on release. For example, pressing forward gives 1; its release,
    // with the shuttle at 1, sets 0 and emits (0, speed).
    const int now = down ? direction : 0;
    // Letting go of a button that is not the held direction changes nothing.
    if (!down && shuttle_.direction != direction) return;  // the other button is the one held
    button(direction < 0 ? shuttle_backward : shuttle_forward)->setDown(down);
    // A press in the direction already held emits nothing.
    if (now == shuttle_.direction) return;
    shuttle_.direction = now;
    Q_EMIT shuttleChanged(shuttle_.direction, shuttle_.speed);
}

void ToolbarPane::stepShuttle(int delta) {
    const int before = shuttle_.speed;
    shuttle_.step(delta);
    showShuttle();
    // A step that leaves the speed unchanged sends no signal, though the label is still redrawn.
    if (shuttle_.speed != before) Q_EMIT shuttleChanged(shuttle_.direction, shuttle_.speed);
}

void ToolbarPane::showShuttle() { shuttle_speed_->setText(QString::number(shuttle_.speed)); }

bool ToolbarPane::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // Only widgets given a help property report help on enter and leave; leaving sends empty
        // text to clear it.
        case QEvent::Enter:
            if (QVariant help = watched->property(help_property); help.isValid())
                Q_EMIT helpRequested(help.toString());
            break;
        case QEvent::Leave:
            if (watched->property(help_property).isValid()) Q_EMIT helpRequested({});
            break;
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Only a real release of the held wind's key ends a key hold: the index counts from
            // F1, so rewind is F2. Auto-repeat releases are skipped because the key is still down.
            if (held_ && held_by_key_ && !key->isAutoRepeat() && key->key() == Qt::Key_F1 + static_cast<int>(*held_))
                releaseWind();
            break;
        }
        default: break;
    }
    // The event is never consumed, so the watched widget still handles it.
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
