; The Windows installer: a per-user installation that needs no administrator rights. It puts the
; program under the user's local programs folder, adds a Start-menu shortcut and an entry in the
; list of installed apps, and its uninstaller removes all three again.
;
; The build passes every value on the command line (see cmake/KorvaneInstaller.cmake):
;   PRODUCT_NAME COMPANY_NAME AUTHORS VERSION IDENTIFIER EXE_NAME EXE_FILE ICON_FILE OUT_FILE
;   LOADER_FILE LOADER_LICENSE_FILE (Microsoft's WebView2 loader, which the program loads from its
;   own folder, and the licence whose notice must go with it)
; Silent use, for a roll-out: <installer> /S [/D=<folder>], and <folder>\Uninstall.exe /S.
;
; The WebView2 Runtime: when neither a per-machine nor a per-user runtime is recorded, the
; installer runs Microsoft's bootstrapper if an administrator put it beside the installer
; (MicrosoftEdgeWebview2Setup.exe), else it says where to get the runtime: a message box, or with
; /S a line in <folder>\setup.log.
; A machine with the per-machine MSI package installed keeps it: this installer then stops with a
; message (with /S: a line in %TEMP%\<identifier>-setup.log and exit status 2).

Unicode true
; The program is a 64-bit executable, so the installer is one too.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define UNINSTALLER "Uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
!define LOADER "WebView2Loader.dll"
!define LOADER_LICENSE "WebView2Loader-LICENSE.txt"
!define SETUP_LOG "setup.log"
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!define WEBVIEW2_BOOTSTRAPPER "MicrosoftEdgeWebview2Setup.exe"
; Where the per-machine MSI package records its installation.
!define MACHINE_KEY "SOFTWARE\KorVane\Business Desktop"

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An update goes where the last installation went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"

; The installer's own version record carries the program's values.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY_NAME}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT_NAME} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright ${AUTHORS}"

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Appends one line to the file given, creating it when needed.
!macro AppendLine FILE TEXT
  FileOpen $9 "${FILE}" a
  FileSeek $9 0 END
  FileWrite $9 "${TEXT}$\r$\n"
  FileClose $9
!macroend

; Leaves "1" in $R0 when a WebView2 Runtime is recorded per machine or for this user, else "0".
; A recorded version of 0.0.0.0 is what a removed runtime leaves behind.
Function FindWebView2Runtime
  StrCpy $R0 "0"
  SetRegView 64
  ReadRegStr $R1 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $R1 == ""
  ${OrIf} $R1 == "0.0.0.0"
    ReadRegStr $R1 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $R1 == ""
  ${OrIf} $R1 == "0.0.0.0"
    ReadRegStr $R1 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $R1 != ""
  ${AndIf} $R1 != "0.0.0.0"
    StrCpy $R0 "1"
  ${EndIf}
FunctionEnd

Function .onInit
  ; The administrator's per-machine installation is the one users get; a per-user copy beside it
  ; would shadow it in the Start menu and miss its upgrades.
  SetRegView 64
  ReadRegStr $R1 HKLM "${MACHINE_KEY}" "InstallLocation"
  ${If} $R1 != ""
    ${If} ${Silent}
      !insertmacro AppendLine "$TEMP\${IDENTIFIER}-setup.log" \
          "${PRODUCT_NAME} is installed for all users of this machine ($R1); the per-user installer stops."
    ${Else}
      MessageBox MB_ICONINFORMATION|MB_OK \
          "${PRODUCT_NAME} is already installed for all users of this computer by its administrator, in $R1.$\r$\n$\r$\nStart it from the Start menu."
    ${EndIf}
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=${EXE_NAME}" "${EXE_FILE}"
  File "/oname=${LOADER}" "${LOADER_FILE}"
  File "/oname=${LOADER_LICENSE}" "${LOADER_LICENSE_FILE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  Call FindWebView2Runtime
  ${If} $R0 == "0"
  ${AndIf} ${FileExists} "$EXEDIR\${WEBVIEW2_BOOTSTRAPPER}"
    DetailPrint "Installing the WebView2 Runtime with $EXEDIR\${WEBVIEW2_BOOTSTRAPPER}"
    ExecWait '"$EXEDIR\${WEBVIEW2_BOOTSTRAPPER}" /silent /install'
    Call FindWebView2Runtime
  ${EndIf}
  ${If} $R0 == "0"
    ${If} ${Silent}
      !insertmacro AppendLine "$INSTDIR\${SETUP_LOG}" \
          "The Microsoft Edge WebView2 Runtime is not installed; ${PRODUCT_NAME} needs it: ${WEBVIEW2_DOWNLOAD}"
    ${Else}
      MessageBox MB_ICONEXCLAMATION|MB_OK \
          "${PRODUCT_NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nDownload it from ${WEBVIEW2_DOWNLOAD}"
    ${EndIf}
  ${EndIf}
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer made. The user's own data (the portal's cookies and storage in the
; per-user folder named after the identifier) stays, as it does when a program is updated.
Section "Uninstall"
  SetShellVarContext current
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\${EXE_NAME}"
  Delete "$INSTDIR\${LOADER}"
  Delete "$INSTDIR\${LOADER_LICENSE}"
  Delete "$INSTDIR\${SETUP_LOG}"
  Call un.DeleteUninstaller
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; The uninstaller runs as a copy of itself in the temporary folder, so that it can remove its own
; file. The original starts the copy and then ends, but nothing makes the copy wait for that: on a
; busy machine the original can still be running when the copy gets here (it was seen ending after
; the copy had finished), and a running program's file cannot be removed; or the removal is
; accepted while the original still holds the file open, and the file only goes, and the folder
; can only be removed, once it has closed it. So the removal is tried again until the file is
; gone, for half a minute at most.
Function un.DeleteUninstaller
  StrCpy $0 0
  ${Do}
    Delete "$INSTDIR\${UNINSTALLER}"
    ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
      Return
    ${EndIf}
    IntOp $0 $0 + 1
    ${If} $0 >= 300
      Return
    ${EndIf}
    Sleep 100
  ${Loop}
FunctionEnd
