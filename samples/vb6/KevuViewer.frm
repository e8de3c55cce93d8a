VERSION 5.00
Begin VB.Form KevuViewer
   BorderStyle     =   1  'Fixed Single
   Caption         =   "KEVU"
   ClientHeight    =   2400
   ClientLeft      =   45
   ClientTop       =   330
   ClientWidth     =   4320
   MaxButton       =   0   'False
   ScaleHeight     =   2400
   ScaleWidth      =   4320
   StartUpPosition =   3  'Windows Default
   Begin VB.Timer Timer1
      Enabled         =   0   'False
      Interval        =   100
      Left            =   3000
      Top             =   1560
   End
   Begin VB.PictureBox Picture2
      AutoRedraw      =   -1  'True
      BorderStyle     =   0  'None
      Height          =   1080
      Left            =   2880
      ScaleHeight     =   72
      ScaleMode       =   3  'Pixel
      ScaleWidth      =   88
      TabIndex        =   1
      Top             =   120
      Width           =   1320
   End
   Begin VB.PictureBox Picture1
      AutoRedraw      =   -1  'True
      BorderStyle     =   0  'None
      Height          =   2160
      Left            =   120
      ScaleHeight     =   144
      ScaleMode       =   3  'Pixel
      ScaleWidth      =   176
      TabIndex        =   0
      Top             =   120
      Width           =   2640
   End
End
Attribute VB_Name = "KevuViewer"
Attribute VB_GlobalNameSpace = False
Attribute VB_Creatable = False
Attribute VB_PredeclaredId = True
Attribute VB_Exposed = False
' The form of VBKEVU.bas's example: the camera picture (Picture1, 176 x 144 pixels) and the
' colour-detection map (Picture2, 88 x 72) of the device whose address is given on the command
' line (KevuViewer.exe 192.168.0.10; 127.0.0.1, the simulated device kevusim, when none is),
' fetched every tick of Timer1, ten times a second. The boxes draw in pixels (ScaleMode 3) from
' their visible corner (BorderStyle 0) into their memory picture (AutoRedraw), which survives
' being covered and shows after Refresh. VBKEVU.dll, the 32-bit one, goes beside the program.
Option Explicit

Private abMap() As Byte

Private Sub Form_Load()
    Dim strAddress As String
    strAddress = Trim$(Command$)
    If strAddress = "" Then strAddress = "127.0.0.1"
    On Error GoTo Failed
    If Not KevuConnect(strAddress, True) Then
        MsgBox "No KEVU device answers at " & strAddress & "."
        Unload Me
        Exit Sub
    End If
    Caption = "KEVU " & strAddress & ", version " & KevuGetValue("NL_Version")
    Timer1.Enabled = True
    Exit Sub
Failed:
    MsgBox Err.Description
    Unload Me
End Sub

' Each tick waits for the device, up to 1 to 2 seconds when it does not answer.
Private Sub Timer1_Timer()
    If KEVU_GetLargeImage(Picture1.hDC) Then Picture1.Refresh
    If KevuGetColorData(abMap) Then
        KevuRenderMergedColorDetect abMap, Picture2.hDC
        Picture2.Refresh
    End If
End Sub

Private Sub Form_Unload(Cancel As Integer)
    Timer1.Enabled = False
    KEVU_Disconnect
End Sub
