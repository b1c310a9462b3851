#pragma once

// A dialog whose OK first checks what was typed. A field holding a value it
// does not allow is refused with "Not an allowed value !" and gets the focus,
// and the dialog stays open; text never reaches a number unchecked.

#include <QDialog>
#include <QLineEdit>

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/time_text.h"
#include "core/value_checks.h"

class QButtonGroup;
class QCheckBox;
class QFormLayout;
class QVBoxLayout;

namespace core {
class Prompter;
}

namespace ui {

// A whole number from a range, typed as text.
class NumberField : public QLineEdit {
    Q_OBJECT
public:
    NumberField(core::NumberRange range, long long value, QWidget* parent = nullptr);
    // Empty when the text is not a number of the range.
    std::optional<int> value() const;

private:
    core::NumberRange range_;
};

// A time typed in a display format.
class TimeEntry : public QLineEdit {
    Q_OBJECT
public:
    TimeEntry(const core::TimeFormat& format, std::uint32_t ms, QWidget* parent = nullptr);
    // Empty when the text is not a time of the format.
    std::optional<std::uint32_t> value() const;
    void setTime(std::uint32_t ms);
    // The form a time of the format takes ("hh:mm:ss:frames"), as its label.
    QString form() const;

private:
    core::TimeFormat format_;
};

class EntryDialog : public QDialog {
    Q_OBJECT
public:
    void accept() override;

protected:
    EntryDialog(core::Prompter& prompter, const QString& name, const QString& title, QWidget* parent);

    // Where a dialog puts its widgets; the OK and Cancel buttons come below.
    QVBoxLayout* content() const { return content_; }
    // A framed group of labelled rows, added below the ones before.
    QFormLayout* group(const QString& title);
    // One of several choices, each a radio button with its object name and
    // id, in a framed group; `checked` is the id chosen at first.
    struct Choice {
        QString name;
        QString label;
        int id;
    };
    QButtonGroup* choiceGroup(const QString& title, std::span<const Choice> choices, int checked);
    QCheckBox* checkBox(const QString& name, const QString& label, bool checked);
    // A number field, checked on OK.
    NumberField* numberField(const QString& name, core::NumberRange range, long long value);
    // A time field, checked on OK.
    TimeEntry* timeField(const QString& name, const core::TimeFormat& format, std::uint32_t ms);
    // A field that `valid` checks on OK.
    void checkOnAccept(QLineEdit* field, std::function<bool()> valid);
    core::Prompter& prompter() { return prompter_; }

    // Takes what the dialog holds once every field has passed its check.
    virtual void apply() = 0;
    // The labels of all groups take one width, so their fields line up.
    void showEvent(QShowEvent* event) override;

private:
    struct Check {
        QLineEdit* field;
        std::function<bool()> valid;
    };
    core::Prompter& prompter_;
    QVBoxLayout* content_;
    std::vector<Check> checks_;
};

}  // namespace ui
