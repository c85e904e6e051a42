; The setup program of Korvex: a per-user install (no elevation), a Start-menu
; shortcut, an entry in Settings' list of apps, and the browser runtime check.
; cmake/setup.cmake builds it from CPack's staging folder and defines:
;   VERSION, OUTFILE, ICON, FILES and UNFILES (the generated install and
;   removal lists), SIZE_KB, and optionally BOOTSTRAPPER (Microsoft's Evergreen
;   WebView2 bootstrapper, embedded) and SIGN (a command that signs file %1 in place).
;
; Exit codes of a silent run (/S):
;   0 installed (or removed), the WebView2 runtime is there
;   2 installed, but no WebView2 runtime was found
;   3 Korvex is running from the install folder: nothing was changed
;   4 the files could not be written (nothing is registered)

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "Korvex"
!define EXE "korvexapp.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\korvexapp"
; Where Microsoft's installers find the Evergreen runtime's version.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"
!define EXIT_NO_RUNTIME 2
!define EXIT_RUNNING 3
!define EXIT_FAILED 4

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the installed copy is, so there stays one entry.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" InstallLocation
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey CompanyName "${PRODUCT}"
VIAddVersionKey FileDescription "${PRODUCT} setup"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey LegalCopyright "${PRODUCT}"

!ifdef SIGN
  !finalize '${SIGN}'
  !uninstfinalize '${SIGN}'
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Var RuntimeFound
Var FinishText

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} is installed"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!define MUI_FINISHPAGE_LINK "Download the WebView2 runtime from Microsoft"
!define MUI_FINISHPAGE_LINK_LOCATION "${RUNTIME_DOWNLOAD}"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE English

; A running program's image cannot be opened for writing, which is exactly
; what replacing or deleting it needs: asking for exclusive write access to
; the installed exe tells, for this folder only, whether files would be left
; half-replaced. (A window search would miss a program still starting and
; would count copies that run from elsewhere.)
!macro REFUSE_WHILE_RUNNING un
Function ${un}RefuseWhileRunning
  retry:
  System::Call 'kernel32::CreateFileW(w "$INSTDIR\${EXE}", i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p.r0 ?e'
  Pop $1
  ${If} $0 P<> -1
    System::Call 'kernel32::CloseHandle(p r0)'
  ${ElseIf} $1 = 32 ; ERROR_SHARING_VIOLATION
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Close ${PRODUCT} and try again." /SD IDCANCEL IDRETRY retry
    SetErrorLevel ${EXIT_RUNNING}
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING ""
!insertmacro REFUSE_WHILE_RUNNING "un."

; $RuntimeFound = 1 when a WebView2 runtime is registered, per machine or per user.
Function FindRuntime
  StrCpy $RuntimeFound 0
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" pv
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${RUNTIME_CLIENT}" pv
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    StrCpy $RuntimeFound 1
  ${EndIf}
FunctionEnd

Function StartProgram
  ; The working folder is the install folder: the program reads assets\app.ico from it.
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${EXE}"'
FunctionEnd

Function FinishShow
  ${If} $RuntimeFound = 1
    ShowWindow $mui.FinishPage.Link ${SW_HIDE}
  ${Else}
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
    ${NSD_Uncheck} $mui.FinishPage.Run
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" Program
  SectionIn RO
  Call RefuseWhileRunning
  ; A file that cannot be written ends setup with its own code, not NSIS's
  ; abort, whose code 2 would read as a missing runtime.
  SetOverwrite try
  ClearErrors
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} could not be installed in $INSTDIR." /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Quit
  ${EndIf}

  SetOutPath "$INSTDIR" ; the shortcut's working folder
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayName "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" Publisher "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  ; Run in place (_?=) so that whoever runs it gets its exit code.
  WriteRegStr HKCU "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\${UNINSTALLER}" _?=$INSTDIR'
  WriteRegStr HKCU "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" EstimatedSize ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoRepair 1

  Call FindRuntime
!ifdef BOOTSTRAPPER
  ${If} $RuntimeFound = 0
    DetailPrint "Installing the Microsoft Edge WebView2 runtime"
    InitPluginsDir
    File "/oname=$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" "${BOOTSTRAPPER}"
    ExecWait '"$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" /silent /install'
    Call FindRuntime
  ${EndIf}
!endif
  ${If} $RuntimeFound = 1
    StrCpy $FinishText "Start ${PRODUCT} from the Start menu."
  ${Else}
    DetailPrint "The Microsoft Edge WebView2 runtime is missing"
    StrCpy $FinishText "${PRODUCT} needs the Microsoft Edge WebView2 runtime, which is not installed on this computer. Install it from Microsoft's download page, then start ${PRODUCT} from the Start menu."
    SetErrorLevel ${EXIT_NO_RUNTIME}
  ${EndIf}
SectionEnd

Function un.onInit
  ; The copy that removes the uninstaller once the uninstaller has ended (below).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/remove-after=" $1
  ${IfNot} ${Errors}
    SetSilent silent
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $1) p.r2' ; SYNCHRONIZE
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i -1)'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    Quit
  ${EndIf}
  Call un.RefuseWhileRunning
FunctionEnd

; Only what setup put there goes: the browser profile is the user's data.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  !include "${UNFILES}"
  ${If} $EXEPATH == "$INSTDIR\${UNINSTALLER}"
    ; Running in place, this file cannot delete itself: a copy of it in the
    ; temporary folder waits for this process to end, then removes it and the folder.
    ; Such a copy cannot delete itself either: an earlier one goes now.
    Delete "$TEMP\korvexapp-uninstall-*.exe"
    System::Call 'kernel32::GetCurrentProcessId() i.r1'
    StrCpy $0 "$TEMP\korvexapp-uninstall-$1.exe"
    CopyFiles /SILENT "$EXEPATH" "$0"
    Exec '"$0" /remove-after=$1 _?=$INSTDIR'
  ${Else}
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
  ${EndIf}
SectionEnd
