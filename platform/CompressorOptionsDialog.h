#pragma once

#include <QDialog>
#include <QString>

#include <vector>

struct AVCodec;
struct AVOption;
struct AVCodecContext;

namespace platform {

// The configuration dialog of an installed compressor: one editor per private option of the
// encoder, chosen by the option's kind (check box, number box with the option's range, list of
// named values, flag boxes, text). OK checks every changed value and stores them in the
// options object; Cancel leaves it untouched.
class CompressorOptionsDialog : public QDialog {
public:
    CompressorOptionsDialog(const AVCodec* codec, void* options, const QString& title, QWidget* parent = nullptr);
    ~CompressorOptionsDialog() override;

    // Options a user may change here: encoding options that are neither read-only nor deprecated.
    static bool IsEditable(const AVOption* option);

    // The editor of one option (its object name is the option's name), or null.
    QWidget* Editor(const QString& optionName) const;

    void accept() override;

private:
    struct Row {
        const AVOption* option;
        QWidget* editor;
        QString initial;  // the editor's value text when the dialog opened
    };

    QWidget* MakeEditor(const AVOption* o);
    QString EditorValue(const Row& row) const;

    const AVCodec* m_codec;
    void* m_options;
    AVCodecContext* m_scratch;  // changed values are tried here before they reach m_options
    std::vector<Row> m_rows;
};

}  // namespace platform
