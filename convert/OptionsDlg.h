#pragma once

#include "convert/OutputSettings.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class CSkinButton;
class QComboBox;
class QLineEdit;
class QWidget;

// The options page: the player panel's third page, a child dialog that is never run modally.
// It holds the output settings handed to the conversion job and offers the capture settings
// (compressor, quality, frames per second) of the process-wide record.
class COptionsDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of the page.
    enum : int {
        IDC_CAPTION = 1036, IDC_CODEC_TEXT = 1076, IDC_CODEC_BUTTON = 1066,
        IDC_FOLDER_LABEL = 1022, IDC_FOLDER = 1009, IDC_BROWSE = 1077, IDC_OPEN_FOLDER = 1078,
        IDC_PROFILE_LABEL = 1020, IDC_PROFILE = 1021, IDC_VIDEO_PARAMS = 1027, IDC_AUDIO_PARAMS = 1050,
        IDC_VCODEC_LABEL = 1024, IDC_VCODEC = 1026, IDC_ACODEC_LABEL = 1042, IDC_ACODEC = 1043,
        IDC_SIZE_LABEL = 1030, IDC_SIZE = 1031, IDC_CHANNELS_LABEL = 1044, IDC_CHANNELS = 1045,
        IDC_VBITRATE_LABEL = 1032, IDC_VBITRATE = 1033, IDC_ABITRATE_LABEL = 1046, IDC_ABITRATE = 1047,
        IDC_FPS_LABEL = 1034, IDC_FPS = 1035, IDC_SAMPLERATE_LABEL = 1048, IDC_SAMPLERATE = 1049,
        IDC_RECORDING_MODE = 1090,
    };
    // Items of the recording mode list.
    enum RecordingMode : int { kLiveRecording = 0, kFrameExact = 1 };

    // Sets the defaults; the controls come with Create.
    explicit COptionsDlg(QWidget* parent = nullptr);
    ~COptionsDlg() override;

    // Builds the page's controls (template 219) and shows the fields in them. Start-up sets
    // m_strOutputFolder and m_nProfileIndex before this.
    void Create();
    bool IsCreated() const { return m_bCreated; }

    // Reads the controls into the fields, then hands out a copy.
    OutputSettings GetOutputSettings();

    // Capture values: the getters refresh the page's copy from the process-wide record, the
    // setters write both.
    std::uint32_t GetCompressorFourcc();
    std::uint32_t GetQuality();
    std::uint32_t GetFramesPerSecond();
    void SetCompressorFourcc(std::uint32_t fourcc);
    void SetQuality(std::uint32_t quality);
    void SetFramesPerSecond(std::uint32_t framesPerSecond);

    // Cleans the output folder (blank: the default folder; invalid characters: '-'), shows it
    // and creates it. Returns 1.
    int ValidateOutputFolder();

    // Data exchange: true reads the controls into the fields, false shows the fields.
    void UpdateData(bool saveAndValidate);

    // The control with a template id, or null before Create.
    QWidget* GetDlgItem(int id) const;

    // The folder that an empty output folder becomes.
    static QString DefaultOutputFolder();

    void accept() override {}  // Enter never closes the page
    void reject() override {}  // nor does Escape

    QString m_strExtension;
    QString m_strOutputFolder;
    QString m_strFrameSize;
    QString m_strVideoBitrate;
    QString m_strFrameRate;
    int m_nProfileIndex;
    QString m_strVideoCodec;
    QString m_strAudioCodec;
    QString m_strAudioBitrate;
    QString m_strSampleRate;
    QString m_strAudioChannels;
    int m_nRecordingMode = kLiveRecording;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    void OnProfileChanged();
    void OnCodecButton();
    void OnBrowse();
    void OnOpenFolder();

    CSkinButton* m_btnOpenFolder = nullptr;
    CSkinButton* m_btnBrowse = nullptr;
    CSkinButton* m_btnCodec = nullptr;
    QLineEdit* m_editFolder = nullptr;
    QComboBox* m_cbProfile = nullptr;
    QComboBox* m_cbVideoCodec = nullptr;
    QComboBox* m_cbAudioCodec = nullptr;
    QComboBox* m_cbFrameSize = nullptr;
    QComboBox* m_cbChannels = nullptr;
    QComboBox* m_cbVideoBitrate = nullptr;
    QComboBox* m_cbAudioBitrate = nullptr;
    QComboBox* m_cbFrameRate = nullptr;
    QComboBox* m_cbSampleRate = nullptr;
    QComboBox* m_cbRecordingMode = nullptr;

    std::uint32_t m_nFramesPerSecond = 0;
    std::uint32_t m_nQuality = 0;
    std::uint32_t m_nCompressorFourcc;
    bool m_bCreated = false;
};
