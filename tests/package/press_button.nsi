; Answers a window of another program as a user would, for the setup
; program's tests: waits for a visible dialog whose caption starts with that
; text (NSIS ends its captions with a space; and, with
; /text=, a line of that text in it) whose button of that id is enabled, then
; presses the button, or with /wait only returns.
;   makensis -DOUTFILE=<exe> press_button.nsi
;   press_button.exe /caption=<caption> /button=<id> [/wait] [/text=<text>]
; Exits with 0 once pressed (or found), 1 when no such window came within 30 s.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
SetCompressor zlib
Name "press button"
OutFile "${OUTFILE}"

!include FileFunc.nsh
!include LogicLib.nsh
!include WinMessages.nsh

Section
  ${GetParameters} $R0
  ${GetOptions} $R0 "/caption=" $R1
  ${GetOptions} $R0 "/button=" $R2
  ClearErrors
  ${GetOptions} $R0 "/text=" $R3
  ${If} ${Errors}
    StrCpy $R3 ""
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/wait" $R5
  StrCpy $R5 1
  ${If} ${Errors}
    StrCpy $R5 0
  ${EndIf}
  StrLen $R6 $R1
  ${For} $R4 1 1500
    ; Every top-level dialog, in turn.
    StrCpy $0 0
    ${Do}
      FindWindow $0 "#32770" "" "" $0
      ${If} $0 = 0
        ${Break}
      ${EndIf}
      System::Call 'user32::GetWindowTextW(p r0, w .r1, i ${NSIS_MAX_STRLEN})'
      StrCpy $1 $1 $R6
      ${If} $1 != $R1
        ${Continue}
      ${EndIf}
      System::Call 'user32::IsWindowVisible(p r0) i.r1'
      ${If} $1 = 0
        ${Continue}
      ${EndIf}
      ${If} $R3 != ""
        FindWindow $1 "Static" $R3 $0
        ${If} $1 = 0
          ${Continue}
        ${EndIf}
      ${EndIf}
      GetDlgItem $1 $0 $R2
      ${If} $1 = 0
        ${Continue}
      ${EndIf}
      System::Call 'user32::IsWindowEnabled(p r1) i.r2'
      ${If} $2 = 0
        ${Continue}
      ${EndIf}
      ${If} $R5 = 0
        SendMessage $0 ${WM_COMMAND} $R2 $1
      ${EndIf}
      SetErrorLevel 0
      Quit
    ${Loop}
    Sleep 20
  ${Next}
  SetErrorLevel 1
SectionEnd
