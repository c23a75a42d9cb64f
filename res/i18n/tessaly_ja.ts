<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name>Strings</name>
    <message>
        <source>Frame: %d</source>
        <translation>フレーム: %d</translation>
    </message>
    <message>
        <source>FPS:    %.2f</source>
        <translation>フレームレート: %.2f</translation>
    </message>
    <message>
        <source>Size:    %dx%d</source>
        <translation>サイズ:    %dx%d</translation>
    </message>
    <message>
        <source>&amp;About Tessaly...</source>
        <translation>Tessaly について(&amp;A)...</translation>
    </message>
    <message>
        <source>Checking if a newer version of %s is available...</source>
        <translation>%s の新しいバージョンがあるか確認しています...</translation>
    </message>
    <message>
        <source>Your version is:           %d.%d.%d</source>
        <translation>お使いのバージョン:        %d.%d.%d</translation>
    </message>
    <message>
        <source>A newer version is available. Please go to the following link and download the newer version!</source>
        <translation>新しいバージョンがあります。次のリンクから新しいバージョンをダウンロードしてください。</translation>
    </message>
    <message>
        <source>Current version is:       %d.%d.%d</source>
        <translation>最新のバージョン:          %d.%d.%d</translation>
    </message>
    <message>
        <source>You are running the latest version.</source>
        <translation>お使いのバージョンは最新です。</translation>
    </message>
    <message>
        <source>Cannot get version info of %s!</source>
        <translation>%s のバージョン情報を取得できません。</translation>
    </message>
    <message>
        <source>Check for Updates of %s</source>
        <translation>%s の更新の確認</translation>
    </message>
    <message>
        <source>Open link %s</source>
        <translation>リンクを開けません: %s</translation>
    </message>
    <message>
        <source>The installation is corrupt, please reinstall this program!</source>
        <translation>インストールが壊れています。このプログラムを再インストールしてください。</translation>
    </message>
    <message>
        <source>Cancel Conversion</source>
        <translation>変換を中止</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>情報</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>メニュー</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>元のサイズに戻す</translation>
    </message>
    <message>
        <source>Select Flash File to be Converted</source>
        <translation>変換する Flash ファイルを選択</translation>
    </message>
    <message>
        <source>Play Flash File</source>
        <translation>Flash ファイルを再生</translation>
    </message>
    <message>
        <source>Start Recording</source>
        <translation>録画を開始</translation>
    </message>
    <message>
        <source>Start Recording from the Beginning</source>
        <translation>最初から録画を開始</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>オプション</translation>
    </message>
    <message>
        <source>Stop Playing</source>
        <translation>再生を停止</translation>
    </message>
    <message>
        <source>Stop Recording</source>
        <translation>録画を停止</translation>
    </message>
    <message>
        <source>Output Folder:</source>
        <translation>出力フォルダ:</translation>
    </message>
    <message>
        <source>Profile:</source>
        <translation>プロファイル:</translation>
    </message>
    <message>
        <source>Video Params</source>
        <translation>ビデオ設定</translation>
    </message>
    <message>
        <source>Audio Params</source>
        <translation>オーディオ設定</translation>
    </message>
    <message>
        <source>Codec:</source>
        <translation>コーデック:</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>サイズ:</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>チャンネル:</translation>
    </message>
    <message>
        <source>Bitrate:</source>
        <translation>ビットレート:</translation>
    </message>
    <message>
        <source>FPS:</source>
        <translation>FPS:</translation>
    </message>
    <message>
        <source>Sample Rate:</source>
        <translation>サンプルレート:</translation>
    </message>
    <message>
        <source>Sound recording may fail, please select &quot;Stereo Mix&quot; or &quot;Wave Out Mix&quot; as recording source!</source>
        <translation>録音に失敗する可能性があります。録音ソースに「Stereo Mix」または「Wave Out Mix」を選択してください。</translation>
    </message>
    <message>
        <source>Open output folder</source>
        <translation>出力フォルダを開く</translation>
    </message>
    <message>
        <source>Browse output folder</source>
        <translation>出力フォルダを参照</translation>
    </message>
    <message>
        <source>Please choose the output folder:</source>
        <translation>出力フォルダを選択してください:</translation>
    </message>
</context>
<context>
    <name>OpenLink</name>
    <message>
        <source>The operating system is out
of memory or resources.</source>
        <translation>オペレーティング システムのメモリまたは
リソースが不足しています。</translation>
    </message>
    <message>
        <source>The specified file was not found.</source>
        <translation>指定されたファイルが見つかりません。</translation>
    </message>
    <message>
        <source>The specified path was not found.</source>
        <translation>指定されたパスが見つかりません。</translation>
    </message>
    <message>
        <source>The operating system denied
access to the specified file.</source>
        <translation>オペレーティング システムが
指定されたファイルへのアクセスを拒否しました。</translation>
    </message>
    <message>
        <source>There was not enough memory to complete the operation.</source>
        <translation>操作を完了するのに十分なメモリがありません。</translation>
    </message>
    <message>
        <source>The .EXE file is invalid
(non-Win32 .EXE or error in .EXE image).</source>
        <translation>実行ファイルが無効です
(形式が正しくないか、ファイルが壊れています)。</translation>
    </message>
    <message>
        <source>A sharing violation occurred. </source>
        <translation>共有違反が発生しました。</translation>
    </message>
    <message>
        <source>The filename association is
incomplete or invalid.</source>
        <translation>ファイル名の関連付けが
不完全または無効です。</translation>
    </message>
    <message>
        <source>The DDE transaction could not
be completed because the request timed out.</source>
        <translation>要求がタイムアウトしたため
DDE トランザクションを完了できませんでした。</translation>
    </message>
    <message>
        <source>The DDE transaction failed.</source>
        <translation>DDE トランザクションに失敗しました。</translation>
    </message>
    <message>
        <source>The DDE transaction could not
be completed because other DDE transactions
were being processed.</source>
        <translation>ほかの DDE トランザクションを処理中のため
DDE トランザクションを
完了できませんでした。</translation>
    </message>
    <message>
        <source>There is no application associated
with the given filename extension.</source>
        <translation>指定されたファイル拡張子に
関連付けられたアプリケーションがありません。</translation>
    </message>
    <message>
        <source>The specified dynamic-link library was not found.</source>
        <translation>指定されたダイナミック リンク ライブラリが見つかりません。</translation>
    </message>
    <message>
        <source>Unknown Error (%d) occurred.</source>
        <translation>不明なエラー (%d) が発生しました。</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
</context>
<context>
    <name>CFolderBrowser</name>
    <message>
        <source>Current Selection</source>
        <translation>現在の選択</translation>
    </message>
</context>
<context>
    <name>CMainDlg</name>
    <message>
        <source>About...</source>
        <translation>バージョン情報...</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>ホームページ</translation>
    </message>
    <message>
        <source>Open the Output Folder...</source>
        <translation>出力フォルダを開く...</translation>
    </message>
    <message>
        <source>Check for New Version...</source>
        <translation>新しいバージョンの確認...</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: there is no such file.</source>
        <translation>&quot;%1&quot; を開けません: そのようなファイルはありません。</translation>
    </message>
</context>
<context>
    <name>CPlayerPanel</name>
    <message>
        <source>Drop a Flash movie (.swf) on this window to play it,
or start Tessaly with the movie&apos;s name.</source>
        <translation>Flash ムービー (.swf) をこのウィンドウにドロップすると再生します。
または、ムービー名を指定して Tessaly を起動してください。</translation>
    </message>
</context>
<context>
    <name>CAboutDlg</name>
    <message>
        <source>About Tessaly</source>
        <translation>Tessaly について</translation>
    </message>
</context>
</TS>
