; The setup program of Korvex: a per-user install (no elevation), a Start-menu
; shortcut, an entry in Settings' list of apps, and the browser runtime check.
; cmake/setup.cmake builds it from CPack's staging folder and defines:
;   VERSION and VERSION_QUAD, OUTFILE, ICON, PICTURE (the pages' bitmap),
;   FILES, UNFILES and UNFOLDERS (the generated install and removal lists),
;   SIZE_KB, RUNTIME_MINIMUM (the oldest runtime the program accepts), and
;   optionally BOOTSTRAPPER (Microsoft's Evergreen WebView2 bootstrapper,
;   embedded) and SIGN (a command that signs file %1 in place).
;
; Exit codes; 1 and 2 are NSIS's own, so ours start at 3:
;   0 installed (or removed), a usable WebView2 Runtime is there
;   1 cancelled by the user
;   2 aborted, or the setup program is damaged: nothing can be assumed installed
;   3 Korvex is running from the install folder: nothing was changed (uninstall:
;     a file of the program could not be deleted, nothing more was removed)
;   4 the folder or the files could not be written: nothing is registered
;   5 installed, but no usable WebView2 Runtime: Korvex cannot start until it is installed or updated
;   6 another Korvex Setup or uninstall is running: nothing was changed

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
!define RUNTIME_NAME "Microsoft Edge WebView2 Runtime"
!define EXIT_RUNNING 3
!define EXIT_FAILED 4
!define EXIT_NO_RUNTIME 5
!define EXIT_BUSY 6
; One setup or uninstall at a time per user: two at once would write over
; each other's files and each would end with the other's files locked.
!define LOCK_FILE "$TEMP\korvexapp-setup.lock"
!define LOCK_PLUGINS "$TEMP\korvexapp-setup.plugins"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the installed copy is, so there stays one entry.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" InstallLocation
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey CompanyName "${PRODUCT}"
VIAddVersionKey FileDescription "${PRODUCT} setup"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey LegalCopyright "${PRODUCT}"

!ifdef SIGN
  ; "= 0": a sign command that fails fails the build, not only its log.
  !finalize '${SIGN}' = 0
  !uninstfinalize '${SIGN}' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURE}"

Var RuntimeFound
Var RuntimeVersion
Var FinishTitle
Var FinishText

; NSIS's own text speaks of closing other programs and of restarting: neither applies.
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION} for you only, in a folder of your own: no administrator rights are needed.$\r$\n$\r$\n${PRODUCT} shows its pages with the ${RUNTIME_NAME}; setup checks that it is there.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "$FinishTitle"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!define MUI_FINISHPAGE_LINK "Download the WebView2 Runtime from Microsoft"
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
    Call ${un}CloseKorvexFirst
    Goto retry
  ${EndIf}
FunctionEnd

; Returns for a retry, or ends this run with nothing more changed.
Function ${un}CloseKorvexFirst
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Close ${PRODUCT} and try again." /SD IDCANCEL IDRETRY retry
  SetErrorLevel ${EXIT_RUNNING}
  Quit
  retry:
FunctionEnd

; The lock is a file held open for writing until this process ends (the
; handle is never closed): NSIS opens it sharing reading only, so a second
; setup or uninstall cannot open it. It is taken before any plugin is called,
; and the plugins then go to a folder only the lock's holder uses: NSIS would
; make its own plugins folder under a temporary file's name, which a setup
; starting at that moment can take for the test file every NSIS program
; writes at start; the first then ends with NSIS's code 2 (seen about once
; in 30 setups started together). A named mutex would need a plugin first.
Function ${un}TakeSetupLock
  ClearErrors
  FileOpen $0 "${LOCK_FILE}" a
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} Setup is already running." /SD IDOK
    SetErrorLevel ${EXIT_BUSY}
    Quit
  ${EndIf}
  RMDir /r "${LOCK_PLUGINS}"
  CreateDirectory "${LOCK_PLUGINS}"
  UnsafeStrCpy $PLUGINSDIR "${LOCK_PLUGINS}"
FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING ""
!insertmacro REFUSE_WHILE_RUNNING "un."

Function .onInit
  Call TakeSetupLock
  ; NSIS drops a /D= folder it cannot read or finds unusable and would install
  ; into the default one: the folder comes from the command line as given.
  System::Call 'kernel32::GetCommandLineW() w.r0'
  StrLen $1 $0
  StrCpy $2 0
  ${Do}
    ${If} $2 >= $1
      Return
    ${EndIf}
    StrCpy $3 $0 4 $2
    ${If} $3 == " /D="
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  IntOp $2 $2 + 4
  StrCpy $3 $0 "" $2
  ; As Windows reads it: "/" is "\", and trailing spaces and backslashes do not
  ; count. NSIS reads no "/" (it takes the default folder, or drops the "/").
  ${WordReplace} $3 "/" "\" "+" $3
  ${Do}
    StrCpy $4 $3 1 -1
    ${If} $4 != " "
    ${AndIf} $4 != "\"
      ${Break}
    ${EndIf}
    StrCpy $3 $3 -1
  ${Loop}
  ; Only a whole path, from a drive or a share: the section refuses one that cannot be written.
  StrCpy $4 $3 2 1
  StrCpy $5 $3 2
  ${If} $4 != ":\"
  ${AndIf} $5 != "\\"
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} cannot be installed in $3: that folder cannot be made." /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Quit
  ${EndIf}
  StrCpy $INSTDIR $3
FunctionEnd

; $RuntimeFound = 1 when a runtime the program accepts (RUNTIME_MINIMUM or
; newer) is registered, per machine or per user; $RuntimeVersion is the newest
; one registered, "" for none ("0.0.0.0" is what an uninstalled one leaves).
Function FindRuntime
  StrCpy $RuntimeFound 0
  StrCpy $RuntimeVersion ""
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" pv
  ReadRegStr $1 HKCU "Software\${RUNTIME_CLIENT}" pv
  ${ForEach} $2 0 1 + 1
    ${If} $2 = 1
      StrCpy $0 $1
    ${EndIf}
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
      ${Continue}
    ${EndIf}
    ${If} $RuntimeVersion == ""
      StrCpy $RuntimeVersion $0
    ${Else}
      ${VersionCompare} $0 $RuntimeVersion $3
      ${If} $3 = 1
        StrCpy $RuntimeVersion $0
      ${EndIf}
    ${EndIf}
  ${Next}
  ${If} $RuntimeVersion != ""
    ${VersionCompare} $RuntimeVersion "${RUNTIME_MINIMUM}" $3
    ${If} $3 <> 2
      StrCpy $RuntimeFound 1
    ${EndIf}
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
  ; A folder or file that cannot be written ends setup with its own code, not
  ; NSIS's abort, whose code 2 also means a damaged setup program.
  SetOverwrite try
  ClearErrors
  ${If} ${FileExists} "$INSTDIR"
  ${AndIfNot} ${FileExists} "$INSTDIR\*.*"
    SetErrors ; a file by the folder's name
  ${EndIf}
  ${IfNot} ${Errors}
    !include "${FILES}"
  ${EndIf}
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
    DetailPrint "Installing the ${RUNTIME_NAME}"
    InitPluginsDir
    File "/oname=$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" "${BOOTSTRAPPER}"
    ExecWait '"$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" /silent /install'
    Call FindRuntime
  ${EndIf}
!endif
  ${If} $RuntimeFound = 1
    StrCpy $FinishTitle "${PRODUCT} is installed"
    StrCpy $FinishText "Start ${PRODUCT} from the Start menu."
  ${Else}
    StrCpy $FinishTitle "${PRODUCT} cannot start yet"
    ${If} $RuntimeVersion == ""
      DetailPrint "The ${RUNTIME_NAME} is not installed"
      StrCpy $0 "which is not installed on this computer"
    ${Else}
      DetailPrint "The ${RUNTIME_NAME} $RuntimeVersion is older than ${RUNTIME_MINIMUM}"
      StrCpy $0 "version ${RUNTIME_MINIMUM} or newer; this computer has $RuntimeVersion"
    ${EndIf}
    StrCpy $FinishText "${PRODUCT} is installed, but it needs the ${RUNTIME_NAME}, $0. Install or update it from Microsoft's download page, then start ${PRODUCT} from the Start menu."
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
  Call un.TakeSetupLock
  Call un.RefuseWhileRunning
FunctionEnd

; Only what setup put there goes: the browser profile is the user's data. The
; shortcut and the entry go last, once the program's files are gone: an
; uninstall that stops half-way leaves the way to run it again.
Section "Uninstall"
  retry:
  ; Korvex may have been started since the uninstaller opened.
  Call un.RefuseWhileRunning
  ClearErrors
  Delete "$INSTDIR\${EXE}"
  IfErrors files_left
  !include "${UNFILES}"
  Goto files_gone
  files_left:
    Call un.CloseKorvexFirst
    Goto retry
  files_gone:
  !include "${UNFOLDERS}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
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
