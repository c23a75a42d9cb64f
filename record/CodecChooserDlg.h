#pragma once

#include "platform/VideoCompressor.h"

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

// Lets the user pick the compressor the AVI writer records with, its quality and the capture
// frame rate, and open the compressor's configuration dialog. Reads its starting values from
// CaptureSettings and writes them back on Close; Escape or a right click cancels.
class CCodecChooserDlg : public QDialog {
public:
    enum { IDD = 224 };
    enum ControlId {
        IDC_GROUP = 1069,
        IDC_CODEC_LABEL = 1063,
        IDC_CODEC_LIST = 1065,
        IDC_CONFIG = 1066,
        IDC_QUALITY_LABEL = 1072,
        IDC_QUALITY_SLIDER = 1070,
        IDC_QUALITY_VALUE = 1071,
        IDC_FPS_LABEL = 1073,
        IDC_FPS_SLIDER = 1074,
        IDC_FPS_VALUE = 1075,
        IDC_CLOSE = 1068,
    };
    static constexpr int kMaxCompressors = 30;
    static constexpr int kTestPictureWidth = 320;
    static constexpr int kTestPictureHeight = 200;

    explicit CCodecChooserDlg(QWidget* parent = nullptr);
    ~CCodecChooserDlg() override;

    // The control with the template's identifier, or null.
    QWidget* GetDlgItem(int id) const;

    int GetCompressorCount() const { return m_nCompressorCount; }
    const platform::CompressorInfo* GetCompressorList() const { return m_pCompressorList.get(); }

    // A zero-filled bitmap block (40-byte header, colour table for 8 bits or less, pixels) of the
    // given depth; null when it cannot be allocated.
    static std::unique_ptr<std::uint8_t[]> AllocTestPicture(int width, int height, int depth, std::size_t* size);
    // The depth of the pictures the recorder grabs on this screen.
    static int ScreenDepth();

protected:
    // The test picture the compressors are asked about; null when it cannot be had.
    virtual std::unique_ptr<std::uint8_t[]> MakeTestPicture(int width, int height);

    void BuildCompressorList();
    void FillCompressorList();
    void InitSliders();
    void ConfigureCompressor();
    void SaveAndClose();
    void OnSelChangeCompressor();
    void OnHScroll();

    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::uint32_t m_fccState = 0;
    int m_nFramesPerSecond;
    int m_nQuality;
    std::uint32_t m_fccHandler;
    int m_nCompressorCount = 0;
    std::unique_ptr<platform::CompressorInfo[]> m_pCompressorList;
    std::uint32_t m_nStateSize = 0;
    std::unique_ptr<std::uint8_t[]> m_hState;

    bool m_bInitialised = false;
    QComboBox* m_pCodecList;
    QPushButton* m_pConfig;
    QSlider* m_pQuality;
    QLabel* m_pQualityValue;
    QSlider* m_pFps;
    QLabel* m_pFpsValue;
    QPushButton* m_pClose;
};
