/*
 * Builds a form of editors over an FFmpeg options object and commits the edits through a scratch
 * codec context. The constructor walks the options with av_opt_next, keeps those IsEditable
 * accepts, asks MakeEditor for a widget suited to each option's type and named constants, and
 * records each editor's starting text from EditorValue. On OK, accept copies the current options
 * into the scratch context's private data and applies only the rows whose text changed. It copies
 * the scratch back into the options object only when every set succeeded; a value that fails to
 * parse shows a warning and keeps the dialog open.
 */
#include "platform/CompressorOptionsDialog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>
#include <cstring>

namespace platform {

namespace {

bool IsIntegerType(int type)
{
    // FLAGS and BOOL are left out here because MakeEditor gives each of them its own editors
    // before the plain integer case.
    return type == AV_OPT_TYPE_INT || type == AV_OPT_TYPE_INT64 || type == AV_OPT_TYPE_UINT64;
}

// The named values of an option's unit, in declaration order.
std::vector<const AVOption*> NamedValues(void* obj, const AVOption* o)
{
    // An option without a unit has no named values, so it gets an empty list.
    std::vector<const AVOption*> out;
    if (!o->unit)
        return out;
    const AVOption* c = nullptr;
    // The scan runs over every option of obj, not only those after o, so constants of the same
    // unit are found wherever they are declared.
    while ((c = av_opt_next(obj, c)))
        if (c->type == AV_OPT_TYPE_CONST && c->unit && std::strcmp(c->unit, o->unit) == 0)
            out.push_back(c);
    return out;
}

QString OptionText(void* obj, const char* name)
{
    std::uint8_t* out = nullptr;
    // A failed read or a null result gives an empty text, so the editor starts blank; the buffer
    // av_opt_get allocates is released with av_free.
    if (av_opt_get(obj, name, 0, &out) < 0 || !out)
        return {};
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(out));
    av_free(out);
    return s;
}

}  // namespace

bool CompressorOptionsDialog::IsEditable(const AVOption* o)
{
    // Constants are values of other options rather than settings of their own, and binary blobs
    // have no text form to edit here.
    if (o->type == AV_OPT_TYPE_CONST || o->type == AV_OPT_TYPE_BINARY)
        return false;
    if (!(o->flags & AV_OPT_FLAG_ENCODING_PARAM) || !(o->flags & AV_OPT_FLAG_VIDEO_PARAM))
        return false;
    return !(o->flags & (AV_OPT_FLAG_READONLY | AV_OPT_FLAG_DEPRECATED));
}

CompressorOptionsDialog::CompressorOptionsDialog(const AVCodec* codec, void* options, const QString& title, QWidget* parent)
    : QDialog(parent), m_codec(codec), m_options(options), m_scratch(avcodec_alloc_context3(codec))
{
    setWindowTitle(title);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const AVOption* o = nullptr;
    // A null options object leaves the form empty.
    while (m_options && (o = av_opt_next(m_options, o))) {
        if (!IsEditable(o))
            continue;
        QWidget* editor = MakeEditor(o);
        // The object name is what Editor matches against to find this widget again.
        editor->setObjectName(QString::fromUtf8(o->name));
        if (o->help)
            editor->setToolTip(QString::fromUtf8(o->help));
        Row row{o, editor, {}};
        // The starting text is taken right after the editor is built, so accept can skip rows the
        // user never changed.
        row.initial = EditorValue(row);
        m_rows.push_back(row);
        form->addRow(QString::fromUtf8(o->name), editor);
    }
    auto* inner = new QWidget;
    inner->setLayout(form);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(inner);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* top = new QVBoxLayout(this);
    top->addWidget(scroll);
    top->addWidget(buttons);
    resize(520, 560);
}

CompressorOptionsDialog::~CompressorOptionsDialog()
{
    avcodec_free_context(&m_scratch);
}

QWidget* CompressorOptionsDialog::MakeEditor(const AVOption* o)
{
    const auto named = NamedValues(m_options, o);
    // Flags with named bits get one check box per named constant inside a plain QWidget;
    // EditorValue recognises this container only because none of its other casts match it.
    if (o->type == AV_OPT_TYPE_FLAGS && !named.empty()) {
        std::int64_t value = 0;
        av_opt_get_int(m_options, o->name, 0, &value);
        auto* box = new QWidget;
        auto* lay = new QVBoxLayout(box);
        lay->setContentsMargins(0, 0, 0, 0);
        std::int64_t namedBits = 0;
        for (const AVOption* c : named)
            namedBits |= c->default_val.i64;
        // For example, a value of 0x13 with named bits 0x03 stores 0x10 here, so that bit survives
        // when the checked boxes are ORed back in.
        box->setProperty("flagBase", qlonglong(value & ~namedBits));  // bits no box stands for
        for (const AVOption* c : named) {
            auto* check = new QCheckBox(QString::fromUtf8(c->name));
            check->setObjectName(QString::fromUtf8(c->name));
            check->setProperty("flagValue", qlonglong(c->default_val.i64));
            if (c->help)
                check->setToolTip(QString::fromUtf8(c->help));
            // A constant of 0 is never checked, since every value would contain it.
            check->setChecked(c->default_val.i64 && (value & c->default_val.i64) == c->default_val.i64);
            lay->addWidget(check);
        }
        return box;
    }
    // Each item's data is the number as text, which is what EditorValue returns; the first name
    // equal to the current value is selected.
    if ((IsIntegerType(o->type) || o->type == AV_OPT_TYPE_FLAGS) && !named.empty()) {
        std::int64_t value = 0;
        av_opt_get_int(m_options, o->name, 0, &value);
        auto* combo = new QComboBox;
        int current = -1;
        for (const AVOption* c : named) {
            combo->addItem(QString::fromUtf8(c->name), QString::number(c->default_val.i64));
            if (current < 0 && c->default_val.i64 == value)
                current = combo->count() - 1;
        }
        if (current < 0) {
            // A value with no name (the option also takes plain numbers).
            combo->addItem(QString::number(value), QString::number(value));
            current = combo->count() - 1;
        }
        combo->setCurrentIndex(current);
        return combo;
    }
    if (o->type == AV_OPT_TYPE_BOOL) {
        std::int64_t value = 0;
        av_opt_get_int(m_options, o->name, 0, &value);
        // A minimum below zero means the bool also accepts -1, read as auto, so a three-way list
        // is used: -1 selects item 0, 0 selects item 1, and any other value selects item 2.
        if (o->min < 0) {
            auto* combo = new QComboBox;
            combo->addItem(QStringLiteral("auto"), QStringLiteral("-1"));
            combo->addItem(QStringLiteral("off"), QStringLiteral("0"));
            combo->addItem(QStringLiteral("on"), QStringLiteral("1"));
            combo->setCurrentIndex(value < 0 ? 0 : value == 0 ? 1 : 2);
            return combo;
        }
        auto* check = new QCheckBox;
        check->setChecked(value != 0);
        return check;
    }
    if (IsIntegerType(o->type) || o->type == AV_OPT_TYPE_FLAGS) {
        std::int64_t value = 0;
        av_opt_get_int(m_options, o->name, 0, &value);
        // QSpinBox holds only int; a range beyond int, such as a 64-bit one, gets a line edit that
        // accepts an optional minus sign followed by digits.
        if (o->min >= INT_MIN && o->max <= INT_MAX) {
            auto* spin = new QSpinBox;
            spin->setRange(int(o->min), int(o->max));
            spin->setValue(int(value));
            return spin;
        }
        auto* edit = new QLineEdit(QString::number(value));
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d+")), edit));
        return edit;
    }
    if (o->type == AV_OPT_TYPE_DOUBLE || o->type == AV_OPT_TYPE_FLOAT) {
        double value = 0;
        av_opt_get_double(m_options, o->name, 0, &value);
        auto* spin = new QDoubleSpinBox;
        spin->setDecimals(4);
        // The range is limited to ±1e12 even when the option allows more.
        spin->setRange(std::max(o->min, -1e12), std::min(o->max, 1e12));
        spin->setValue(value);
        return spin;
    }
    // Strings, sizes, rates, dictionaries...: edited as the text the option parses.
    return new QLineEdit(OptionText(m_options, o->name));
}

QString CompressorOptionsDialog::EditorValue(const Row& row) const
{
    QWidget* e = row.editor;
    if (auto* combo = qobject_cast<QComboBox*>(e))
        return combo->currentData().toString();
    if (auto* check = qobject_cast<QCheckBox*>(e))
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto* spin = qobject_cast<QSpinBox*>(e))
        return QString::number(spin->value());
    // The same 12-digit formatting is used for the starting text and on OK, so an unchanged value
    // compares equal to it.
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(e))
        return QString::number(spin->value(), 'g', 12);
    if (auto* edit = qobject_cast<QLineEdit*>(e))
        return edit->text();
    // Flag boxes.
    qlonglong value = e->property("flagBase").toLongLong();
    for (auto* check : e->findChildren<QCheckBox*>())
        if (check->isChecked())
            value |= check->property("flagValue").toLongLong();
    return QString::number(value);
}

QWidget* CompressorOptionsDialog::Editor(const QString& optionName) const
{
    for (const Row& r : m_rows)
        if (r.editor->objectName() == optionName)
            return r.editor;
    return nullptr;
}

void CompressorOptionsDialog::accept()
{
    // The scratch first receives a full copy of the current values, so the changed rows are
    // applied on top of the rest; any failure here rejects and leaves m_options as it was.
    if (!m_scratch || !m_scratch->priv_data || av_opt_copy(m_scratch->priv_data, m_options) < 0) {
        reject();
        return;
    }
    for (const Row& row : m_rows) {
        QString value = EditorValue(row);
        if (value == row.initial)
            continue;  // untouched: aliases of a changed option must not undo it
        // On a value that fails to parse, the method returns without QDialog::accept, so the
        // dialog stays open and m_options is unchanged.
        if (av_opt_set(m_scratch->priv_data, row.option->name, value.toUtf8().constData(), 0) < 0) {
            QMessageBox::warning(this, QApplication::applicationName(),
                                 QStringLiteral("\"%1\" is not a valid value for %2.").arg(value, QString::fromUtf8(row.option->name)));
            row.editor->setFocus();
            return;
        }
    }
    // The scratch is copied back only after every changed row was set without error.
    if (av_opt_copy(m_options, m_scratch->priv_data) < 0) {
        reject();
        return;
    }
    QDialog::accept();
}

}  // namespace platform
