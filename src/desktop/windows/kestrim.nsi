; The Windows installer of Kestrim, for NSIS 3 (makensis). Installs for the
; current user (the default, no administrator needed) or, with /AllUsers or
; when chosen by an administrator, for every user of the machine; silent
; with /S. The uninstaller removes exactly what was installed.
;
;   makensis -DVERSION=1.2.2 -DFILES=<list> -DICON=<ico> -DLICENSE=<LICENSE.txt>
;            -DOUTFILE=<exe> kestrim.nsi
;
; FILES is an include file, written by scripts/package-windows.sh from the
; tree that `cmake --install` wrote (its bin/ folder is what is installed):
; it defines the macros InstallFiles and UninstallFiles.
; A 64-bit installer for a 64-bit program: 32-bit Windows cannot start either.
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "Kestrim"
!define CAPTION "ファイル比較"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; Explorer's entries: 「ファイル比較で開く」 on a folder and on a folder's
; background, and 「ファイル比較」 in Send To. Explorer starts a Send To
; target once with every selected item as an argument of its own, so two
; folders sent arrive as A and B.
!define FOLDER_VERB "Software\Classes\Directory\shell\${PRODUCT}"
!define BACKGROUND_VERB "Software\Classes\Directory\Background\shell\${PRODUCT}"
!define OPEN_CAPTION "ファイル比較で開く"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_USE_PROGRAMFILES64
!include MultiUser.nsh

!include "${FILES}"

Name "${CAPTION}"
Caption "${CAPTION} ${VERSION} セットアップ"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Japanese.nlf"

; Kestrim's licence on a page of its own, before anything is installed.
LicenseData "${LICENSE}"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

!macro FolderVerb KEY
    WriteRegStr SHCTX "${KEY}" "" "${OPEN_CAPTION}"
    WriteRegStr SHCTX "${KEY}" "Icon" "$INSTDIR\Kestrim.exe"
    WriteRegStr SHCTX "${KEY}\command" "" '"$INSTDIR\Kestrim.exe" "%V"'
!macroend

Section "Install"
    SetOutPath "$INSTDIR"
    !insertmacro InstallFiles
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${CAPTION}.lnk" "$INSTDIR\Kestrim.exe"
    ; Send To is the installing user's own, in either mode.
    CreateShortcut "$SENDTO\${CAPTION}.lnk" "$INSTDIR\Kestrim.exe"
    !insertmacro FolderVerb "${FOLDER_VERB}"
    !insertmacro FolderVerb "${BACKGROUND_VERB}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${CAPTION} (${PRODUCT})"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kestrim.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallMode" "$MultiUser.InstallMode"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only the files the installer put there: a folder the user chose may hold
; files of its own, and those stay.
Section "Uninstall"
    !insertmacro UninstallFiles
    Delete "$SMPROGRAMS\${CAPTION}.lnk"
    Delete "$SENDTO\${CAPTION}.lnk"
    DeleteRegKey SHCTX "${FOLDER_VERB}"
    DeleteRegKey SHCTX "${BACKGROUND_VERB}"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
