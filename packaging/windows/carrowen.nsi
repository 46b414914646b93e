; The Windows installer of Carrowen (NSIS 3, Unicode).
;
;   makensis -DVERSION=1.0.2 -DSTAGE_DIR=<folder> -DOUTFILE=<installer.exe> carrowen.nsi
;
; STAGE_DIR holds the built program as it is to be installed: Carrowen.exe, updater.exe,
; carrowen_shared.dll, the Qt files windeployqt adds, web\ and ICON.ico, and a build's
; oauth_client.json and build_settings.json when it has them (see the README, "Packages").
;
; It installs for the current user, so an update started by the program itself needs no
; administrator. The program hands over to it with
;   /SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /RELAUNCH=1
; which NSIS does not know (it has only /S), so .onInit reads them itself.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef VERSION
  !error "VERSION is needed: makensis -DVERSION=x.y.z ..."
!endif
!ifndef STAGE_DIR
  !error "STAGE_DIR is needed: the folder holding the built program"
!endif
!ifndef OUTFILE
  ; Not "setup": Windows applies compatibility shims to programs named so.
  !define OUTFILE "Carrowen-${VERSION}-windows.exe"
!endif

!define APP_NAME "Carrowen"
!define APP_EXE "Carrowen.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Carrowen"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "Software\${APP_NAME}" "InstallDir"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP_NAME} installer"
VIAddVersionKey "LegalCopyright" "${APP_NAME}"

!define MUI_ICON "${STAGE_DIR}\ICON.ico"
!define MUI_UNICON "${STAGE_DIR}\ICON.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var Relaunch
Var QuietBoxes
Var CloseApps
Var NoRestart

; True (1) when the command line holds the switch `name`, compared without case.
!macro HasSwitch name out
  ${GetParameters} $R9
  ClearErrors
  ${GetOptions} $R9 "${name}" $R8
  ${If} ${Errors}
    StrCpy ${out} 0
  ${Else}
    StrCpy ${out} 1
  ${EndIf}
!macroend

Function .onInit
  !insertmacro HasSwitch "/SILENT" $0
  ${If} $0 == 1
    SetSilent silent
  ${EndIf}
  !insertmacro HasSwitch "/SUPPRESSMSGBOXES" $QuietBoxes
  !insertmacro HasSwitch "/CLOSEAPPLICATIONS" $CloseApps
  !insertmacro HasSwitch "/NORESTART" $NoRestart
  ${GetParameters} $R9
  ClearErrors
  ${GetOptions} $R9 "/RELAUNCH=" $Relaunch
  ${If} ${Errors}
    StrCpy $Relaunch 0
  ${EndIf}
FunctionEnd

; Waits until Carrowen.exe can be opened for writing, that is the program has ended. With
; /CLOSEAPPLICATIONS (or in silent mode) it is asked to close, then ended after 15 seconds;
; its transfers resume at the next start.
Function CloseRunningProgram
  IfFileExists "$INSTDIR\${APP_EXE}" 0 done
  StrCpy $1 0
  check:
    ClearErrors
    FileOpen $0 "$INSTDIR\${APP_EXE}" a
    IfErrors busy
    FileClose $0
    Goto done
  busy:
    ${If} $1 == 0
      ${If} $CloseApps == 1
      ${OrIf} ${Silent}
        nsExec::Exec '"$SYSDIR\taskkill.exe" /IM ${APP_EXE}'
        Pop $2
      ${ElseIf} $QuietBoxes == 1
        Abort
      ${Else}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Close ${APP_NAME} to go on." /SD IDCANCEL IDRETRY check
        Abort
      ${EndIf}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 == 15
      nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM ${APP_EXE}'
      Pop $2
    ${ElseIf} $1 > 30
      ${IfNot} ${Silent}
      ${AndIf} $QuietBoxes != 1
        MessageBox MB_ICONSTOP "${APP_NAME} could not be closed."
      ${EndIf}
      Abort
    ${EndIf}
    Sleep 1000
    Goto check
  done:
FunctionEnd

Section "Install"
  Call CloseRunningProgram
  SetOutPath "$INSTDIR"
  ; The previous version's page goes first so no stale file of it is served.
  RMDir /r "$INSTDIR\web"
  SetOverwrite on
  File /r "${STAGE_DIR}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0
  WriteRegStr HKCU "Software\${APP_NAME}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ${If} $Relaunch == 1
    Exec '"$INSTDIR\${APP_EXE}"'
  ${EndIf}
SectionEnd

; Files that were in use are replaced at the next start of Windows; only then is a restart
; offered, and never with /NORESTART or in silent mode.
Function .onInstSuccess
  ${If} ${RebootFlag}
  ${AndIf} $NoRestart != 1
  ${AndIfNot} ${Silent}
    MessageBox MB_YESNO|MB_ICONQUESTION "Restart Windows now to finish installing ${APP_NAME}?" /SD IDNO IDNO done
    Reboot
  ${EndIf}
  done:
FunctionEnd

; Removes the program only: the data folder (%APPDATA%\Carrowen) with the settings,
; history, sign-in and unfinished transfers stays.
Section "Uninstall"
  nsExec::Exec '"$SYSDIR\taskkill.exe" /IM ${APP_EXE}'
  Pop $0
  Sleep 1000
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\${APP_NAME}"
SectionEnd
