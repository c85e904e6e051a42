; The setup program of Korvex: a per-user install (no elevation), a Start-menu
; shortcut, an entry in Settings' list of apps, and the browser runtime check.
; cmake/setup.cmake builds it from CPack's staging folder and defines:
;   VERSION and VERSION_QUAD, OUTFILE, ICON, PICTURE (the pages' bitmap),
;   FILES, UNFILES and UNFOLDERS (the generated install and removal lists),
;   EACH (macros that apply a step to every file, with its size, and every folder),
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
;   4 the folder or the files could not be written, or the command line's /D=
;     is not one NSIS takes: nothing was changed, an earlier install stays as it was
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
; each other's files and each would end with the other's files locked. The
; lock's place must not depend on TMP, which differs between a user's sessions
; and tools: two setups with two TMP values would both run.
!define LOCK_FOLDER "$LOCALAPPDATA\${PRODUCT}"
!define LOCK_FILE "${LOCK_FOLDER}\korvexapp-setup.lock"
!define LOCK_PLUGINS "${LOCK_FOLDER}\setup-plugins"
; What an installed file is renamed to while setup replaces it: put back when
; anything fails, deleted once the new install is complete.
!define ASIDE ".setup-old"
!define FOLDER_OPTION_HELP "Write /D= last and without quotes, even when the folder has spaces: /D=C:\Program Files\${PRODUCT}"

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
!include "${EACH}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURE}"

Var RuntimeFound
; The registered install's folder when setup installs elsewhere, "" otherwise.
Var OldFolder
; 1 once this setup has begun writing the new files.
Var Writing
; 1 once a file is in the way. (Not the error flag: every test of it clears it.)
Var Failed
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
Function ${un}RefuseWhileRunning ; the folder on the stack
  Exch $R9
  retry:
  System::Call 'kernel32::CreateFileW(w "$R9\${EXE}", i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p.r0 ?e'
  Pop $1
  ${If} $0 P<> -1
    System::Call 'kernel32::CloseHandle(p r0)'
  ${ElseIf} $1 = 32 ; ERROR_SHARING_VIOLATION
    Call ${un}CloseKorvexFirst
    Goto retry
  ${EndIf}
  Pop $R9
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
;
; Anything else at the lock's name would refuse every setup for good: an
; empty folder or a file nobody holds (a read-only one, say) is removed and
; the lock tried once more; a folder with something in it is named.
Function ${un}TakeSetupLock
  CreateDirectory "${LOCK_FOLDER}"
  StrCpy $1 0
  ${Do}
    ClearErrors
    FileOpen $0 "${LOCK_FILE}" a
    ${IfNot} ${Errors}
      ${Break}
    ${ElseIf} $1 = 0
    ${AndIf} ${FileExists} "${LOCK_FILE}\*.*"
      RMDir "${LOCK_FILE}"
    ${ElseIf} $1 = 0
    ${AndIf} ${FileExists} "${LOCK_FILE}"
      SetFileAttributes "${LOCK_FILE}" NORMAL
      Delete "${LOCK_FILE}" ; fails while another setup holds it
    ${EndIf}
    ${If} ${FileExists} "${LOCK_FILE}\*.*"
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} Setup cannot run: ${LOCK_FILE} is a folder. Delete it, then run setup again." /SD IDOK
      SetErrorLevel ${EXIT_FAILED}
      Quit
    ${ElseIf} ${FileExists} "${LOCK_FILE}"
    ${AndIf} $1 = 1
      MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} Setup is already running." /SD IDOK
      SetErrorLevel ${EXIT_BUSY}
      Quit
    ${ElseIfNot} ${FileExists} "${LOCK_FILE}"
    ${AndIf} $1 = 1
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} Setup cannot run: it cannot write ${LOCK_FILE}." /SD IDOK
      SetErrorLevel ${EXIT_FAILED}
      Quit
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  RMDir /r "${LOCK_PLUGINS}"
  CreateDirectory "${LOCK_PLUGINS}"
  UnsafeStrCpy $PLUGINSDIR "${LOCK_PLUGINS}"
FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING ""
!insertmacro REFUSE_WHILE_RUNNING "un."

; A line for whoever started setup from a console or a script, which has no
; window to read: on standard error when there is one, and in a box otherwise.
Function Complain ; the text on the stack
  Exch $R9
  System::Call 'kernel32::GetStdHandle(i -12) p.r0'
  ${If} $0 P<> 0
  ${AndIf} $0 P<> -1
    StrCpy $1 "$R9$\r$\n"
    StrLen $2 $1
    System::Call 'kernel32::WriteFile(p r0, m r1, i r2, *i .r3, p 0)'
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "$R9" /SD IDOK
  Pop $R9
FunctionEnd

Function RefuseFolderOption
  Push "${PRODUCT} Setup did not take the folder on its command line. ${FOLDER_OPTION_HELP}"
  Call Complain
  SetErrorLevel ${EXIT_FAILED}
  Quit
FunctionEnd

; $R2 = where $R1 first is in $R0 (in any case), -1 when it is not.
Function FindText
  StrLen $R3 $R0
  StrLen $R4 $R1
  StrCpy $R2 0
  ${DoUntil} $R2 >= $R3
    StrCpy $R5 $R0 $R4 $R2
    ${If} $R5 == $R1
      Return
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
  StrCpy $R2 -1
FunctionEnd

Function .onInit
  Call TakeSetupLock
  ; NSIS takes /D= only when it is last, unquoted and in capitals, and installs
  ; into the default folder otherwise; it also drops a folder it cannot read or
  ; finds unusable (no such drive, a file). The command line as given tells.
  System::Call 'kernel32::GetCommandLineW() w.R0'
  StrCpy $R1 "/D="
  Call FindText
  ${If} $R2 < 0
    Return
  ${EndIf}
  IntOp $0 $R2 - 1
  StrCpy $0 $R0 4 $0
  StrCpy $3 $R0 "" $R2
  StrCpy $3 $3 "" 3
  ${IfNot} $0 S== " /D="
    Call RefuseFolderOption
  ${EndIf}
  ; A quote is never part of a folder, and a space and a slash start another
  ; option: NSIS would not have taken the folder.
  StrCpy $R0 $3
  ${ForEach} $1 0 1 + 1
    StrCpy $R1 '"'
    ${If} $1 = 1
      StrCpy $R1 " /"
    ${EndIf}
    Call FindText
    ${If} $R2 >= 0
      Call RefuseFolderOption
    ${EndIf}
  ${Next}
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

; Replacing an install file by file would leave a mix of two versions, still
; registered, when one file cannot be written (another program holds it
; open). So every file to be replaced is first renamed aside, which fails on
; a held file just as writing would; on any failure what was set aside is
; put back and what was written goes, and the install is as it was.
!macro SET_ASIDE name size
  ${If} $Failed = 0
    StrCpy $R1 "$R0\${name}"
    Call SetAsideFile
  ${EndIf}
!macroend

!macro PUT_BACK name size
  StrCpy $R1 "$R0\${name}"
  ${If} ${FileExists} "$R1${ASIDE}"
    Delete "$R1"
    Rename "$R1${ASIDE}" "$R1"
  ${ElseIf} $Writing = 1
    Delete "$R1" ; new: nothing was there
  ${EndIf}
!macroend

!macro DROP_ASIDE name size
  Delete "$R0\${name}${ASIDE}"
!macroend

!macro REMOVE_FOLDER name
  RMDir "$R0\${name}"
!macroend

; A file written whole has the size it has in the package.
!macro CHECK_SIZE name size
  ClearErrors
  FileOpen $0 "$INSTDIR\${name}" r
  ${If} ${Errors}
    StrCpy $R1 1
  ${Else}
    FileSeek $0 0 END $1
    FileClose $0
    ${If} $1 <> ${size}
      StrCpy $R1 1
    ${EndIf}
  ${EndIf}
!macroend

; $R1 is the file; $Failed = 1 when it is in the way and cannot be set aside.
Function SetAsideFile
  ${If} ${FileExists} "$R1${ASIDE}" ; left by a setup that ended half-way
    ${IfNot} ${FileExists} "$R1"
      Rename "$R1${ASIDE}" "$R1"
    ${Else}
      Delete "$R1${ASIDE}"
    ${EndIf}
  ${EndIf}
  ${If} ${FileExists} "$R1${ASIDE}"
  ${OrIf} ${FileExists} "$R1\*.*" ; a folder in the file's way
    StrCpy $Failed 1
  ${ElseIf} ${FileExists} "$R1"
    ClearErrors
    Rename "$R1" "$R1${ASIDE}"
    ${If} ${Errors}
      StrCpy $Failed 1
    ${EndIf}
  ${EndIf}
FunctionEnd

; The step for every file of the package and the uninstaller in one folder.
!macro FOLDER_STEP function step
Function ${function} ; the folder on the stack
  Exch $R0
  !insertmacro KORVEX_FOR_EACH_FILE ${step}
  !insertmacro ${step} "${UNINSTALLER}" 0
  Pop $R0
FunctionEnd
!macroend
!insertmacro FOLDER_STEP SetAside SET_ASIDE
!insertmacro FOLDER_STEP PutBack PUT_BACK
!insertmacro FOLDER_STEP DropAside DROP_ASIDE

; $OldFolder is the registered install's folder when it is another than
; $INSTDIR and still holds the program: setup then moves the install.
Function FindOldFolder
  ReadRegStr $OldFolder HKCU "${UNINSTALL_KEY}" InstallLocation
  ${If} $OldFolder == $INSTDIR
  ${OrIf} "$OldFolder\" == $INSTDIR
  ${OrIf} $OldFolder == "$INSTDIR\"
    StrCpy $OldFolder ""
  ${ElseIfNot} ${FileExists} "$OldFolder\${EXE}"
  ${AndIfNot} ${FileExists} "$OldFolder\${UNINSTALLER}"
    StrCpy $OldFolder ""
  ${EndIf}
FunctionEnd

Function InstallFailed
  Push $INSTDIR
  Call PutBack
  ${If} $OldFolder != ""
    Push $OldFolder
    Call PutBack
  ${EndIf}
  ${If} $Writing = 1
    StrCpy $R0 $INSTDIR
    !insertmacro KORVEX_FOR_EACH_FOLDER REMOVE_FOLDER
    RMDir "$INSTDIR"
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} could not be installed in $INSTDIR: a file there cannot be replaced or written. Nothing was changed." /SD IDOK
  SetErrorLevel ${EXIT_FAILED}
  Quit
FunctionEnd

Section "${PRODUCT}" Program
  SectionIn RO
  StrCpy $Writing 0
  StrCpy $Failed 0
  Push $INSTDIR
  Call RefuseWhileRunning
  Call FindOldFolder
  ${If} $OldFolder != ""
    Push $OldFolder
    Call RefuseWhileRunning
  ${EndIf}
  ; A folder or file that cannot be written ends setup with its own code, not
  ; NSIS's abort, whose code 2 also means a damaged setup program.
  SetOverwrite try
  ${If} ${FileExists} "$INSTDIR"
  ${AndIfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $Failed 1 ; a file by the folder's name
  ${EndIf}
  Push $INSTDIR
  Call SetAside
  ; Moving: the old folder's files must be removable too, before anything is written.
  ${If} $OldFolder != ""
    Push $OldFolder
    Call SetAside
  ${EndIf}
  ${If} $Failed = 1
    Call InstallFailed
  ${EndIf}
  StrCpy $Writing 1
  ClearErrors
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    Call InstallFailed
  ${EndIf}
  StrCpy $R1 0
  !insertmacro KORVEX_FOR_EACH_FILE CHECK_SIZE
  ${If} $R1 = 1
    Call InstallFailed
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

  ; The new install is complete and registered: what was set aside goes, and
  ; a moved install's old folder with it (never anything else of the user's).
  Push $INSTDIR
  Call DropAside
  ${If} $OldFolder != ""
    Push $OldFolder
    Call DropAside
    StrCpy $R0 $OldFolder
    !insertmacro KORVEX_FOR_EACH_FOLDER REMOVE_FOLDER
    RMDir "$OldFolder"
  ${EndIf}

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
  Push $INSTDIR
  Call un.RefuseWhileRunning
FunctionEnd

; Only what setup put there goes: the browser profile is the user's data. The
; shortcut and the entry go last, once the program's files are gone: an
; uninstall that stops half-way leaves the way to run it again.
Section "Uninstall"
  retry:
  ; Korvex may have been started since the uninstaller opened.
  Push $INSTDIR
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
