/*
 * Lets the user pick the device for each of the seven engine ports, plus the play-buffer count and
 * the file-open buffer size. Each port list is built from the platform's devices and holds the
 * device id as item data. apply() writes the ids into the settings through core::engine_ports in
 * the same index order, then sends ports and buffers to the engine and writes the port rows.
 */
#include "ui/ports_dialog.h"

#include <QComboBox>
#include <QFormLayout>

#include "core/engine_setup.h"
#include "core/settings.h"
#include "platform/devices.h"
#include "trvmix32.h"

namespace ui {
namespace {

// Index of Wave Out A in ports_: after MIDI In, MIDI Out and Wave In.
constexpr std::size_t first_wave_out = 3;

template <class Caps>
QStringList names_of(const std::vector<Caps>& devices) {
    QStringList names;
    for (const Caps& device : devices) names << QString::fromStdString(device.name);
    return names;
}

// "none", then the devices; an item's data is its device id (-1 for none).
QComboBox* device_list(const QString& name, const QStringList& devices, std::int16_t chosen) {
    auto* list = new QComboBox;
    list->setObjectName(name);
    list->addItem(QObject::tr("none"), -1);
    for (int id = 0; id < devices.size(); ++id) list->addItem(devices[id], id);
    // An id not in the list, such as a saved 5 with only three devices, gives -1 from findData,
    // and max() then selects "none".
    list->setCurrentIndex(std::max(0, list->findData(static_cast<int>(chosen))));
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

}  // namespace

PortsDialog::PortsDialog(Application& app) : SettingsDialog(app, "portsDialog", tr("Inputs / Outputs")) {
    namespace dev = platform::devices;
    const core::Settings& s = settings();
    const QStringList wave_outs = names_of(dev::wave_outputs());
    // The order must match core::engine_ports, since apply() pairs them by index.
    ports_ = {device_list("midiIn", names_of(dev::midi_inputs()), s.midi_in),
              device_list("midiOut", names_of(dev::midi_outputs()), s.midiout),
              device_list("waveIn", names_of(dev::wave_inputs()), s.wave_in),
              device_list("waveOutA", wave_outs, s.waveout),
              device_list("waveOutB", wave_outs, s.waveo_b),
              device_list("waveOutC", wave_outs, s.waveo_c),
              device_list("waveOutD", wave_outs, s.waveo_d)};

    QFormLayout* midi = group(tr("MIDI"));
    midi->addRow(tr("MIDI In"), ports_[0]);
    midi->addRow(tr("MIDI Out"), ports_[1]);
    QFormLayout* wave = group(tr("Wave"));
    wave->addRow(tr("Wave In"), ports_[2]);
    const std::array<QString, 4> outputs{tr("Wave Out A"), tr("Wave Out B"), tr("Wave Out C"), tr("Wave Out D")};
    for (std::size_t i = 0; i < outputs.size(); ++i) wave->addRow(outputs[i], ports_[first_wave_out + i]);

    // The further outputs play only beside a first one.
    auto follow_first_output = [this] {
        // Wave Out B to D are enabled only while Wave Out A has a device. apply() still saves all
        // seven lists.
        const bool first_used = ports_[first_wave_out]->currentData().toInt() >= 0;
        for (std::size_t i = first_wave_out + 1; i < ports_.size(); ++i) ports_[i]->setEnabled(first_used);
    };
    connect(ports_[first_wave_out], &QComboBox::currentIndexChanged, this, follow_first_output);
    // Called once so the enabled state matches the preselected first output.
    follow_first_output();

    QFormLayout* buffers = group(tr("Buffers"));
    play_buffers_ = numberField("playBuffers", core::play_buffers_range, s.playbuf);
    file_buffer_ = numberField("fileBuffer", core::file_buffer_range, s.fbufsiz);
    buffers->addRow(tr("Play buffers"), play_buffers_);
    buffers->addRow(tr("File open buffer (bytes)"), file_buffer_);
}

void PortsDialog::apply() {
    core::Settings& s = settings();
    auto ports = core::engine_ports(s);
    for (std::size_t kind = 0; kind < ports.size(); ++kind)
        *ports[kind] = static_cast<std::int16_t>(ports_[kind]->currentData().toInt());
    s.playbuf = static_cast<std::int16_t>(*play_buffers_->value());
    s.fbufsiz = static_cast<std::uint32_t>(*file_buffer_->value());
    // The ports are pushed before the buffer sizes, and the settings rows are written last.
    core::push_ports(s, prompter());
    trvSetPlayBufNumber(static_cast<std::uint32_t>(s.playbuf));
    trvSetFileOpenBufSize(s.fbufsiz);
    write_settings_rows(app(), core::rows_ports);
}

}  // namespace ui
