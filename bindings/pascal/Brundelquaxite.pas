{ Brundelquaxite for Delphi and Free Pascal hosts: the module loaded by path,
  its three functions declared as they are exported. Add this unit to a
  project; Free Pascal compiles it in Delphi mode.

  The declarations are the point of this unit:
  - the exports use the C calling convention (cdecl): declared stdcall, the
    stack is unbalanced on 32-bit x86;
  - FindEcuVariant returns a one-byte bool (ByteBool): declared as BOOL or
    LongBool, the upper bytes are whatever the register held, and false can
    read as true;
  - the record and the answer are bytes (RawByteString), never string: a
    Delphi string is UTF-16 and a Free Pascal one may be converted between
    code pages; bytes go through unchanged.

  Threads: BqxIdentify, BqxCreate and BqxDestroy may be called from any
  thread. Lookups with different algorithm IDs run side by side; the module
  takes lookups of one ID one at a time. BqxLoad and BqxUnload must not run
  while another thread is inside a call. Under Free Pascal on Linux, a
  program with threads names the unit cthreads first in its uses clause. }
unit Brundelquaxite;

{$IFDEF FPC}
  {$mode delphi}{$H+}
{$ENDIF}

interface

type
  TBqxCreateFn = function: Integer; cdecl;
  TBqxDestroyFn = procedure; cdecl;
  TBqxFindEcuVariantFn = function(AlgoId: Integer; Data: PAnsiChar; Len: Integer; Answer: PAnsiChar;
    AnswerLen: PInteger): ByteBool; cdecl;

const
  BqxCreateName = '_Create';
  BqxDestroyName = '_Destroy';
  BqxFindEcuVariantName = '_FindEcuVariant';

var
  { The answer buffer's first size in bytes; a longer answer makes it grow to
    the size the module names. }
  BqxFirstAnswerSize: Integer = 256;

{ Loads the module from Path (made absolute first, so that no search path is
  consulted and the module finds its configuration beside it), unloading one
  loaded before. False when it cannot be loaded or lacks one of the three
  exports; Error then names the path and the system's reason. }
function BqxLoad(const Path: string; out Error: string): Boolean;
{ Unloads the module; its algorithms go with it. }
procedure BqxUnload;
{ Reads the configuration beside the module: 1 when at least one algorithm is
  configured afterwards, otherwise 0 (also when no module is loaded). }
function BqxCreate: Integer;
{ Deletes every configured algorithm. }
procedure BqxDestroy;
{ True when the module recognises a variant in the host record Rec under
  algorithm AlgoId: Id and Name are then the answer's (Name as the module's
  bytes). False otherwise, also for an ID the configuration does not set up
  and when no module is loaded. }
function BqxIdentify(AlgoId: Integer; const Rec: RawByteString; out Id: Integer;
  out Name: RawByteString): Boolean;

implementation

uses
{$IFDEF FPC}
  dynlibs,
{$ELSE}
  Windows,
{$ENDIF}
  SysUtils;

{$IFDEF FPC}
type
  TBqxHandle = TLibHandle;
const
  NoHandle = NilHandle;
{$ELSE}
type
  TBqxHandle = HMODULE;
const
  NoHandle = 0;
{$ENDIF}

var
  Handle: TBqxHandle = NoHandle;
  CreateFn: TBqxCreateFn = nil;
  DestroyFn: TBqxDestroyFn = nil;
  FindFn: TBqxFindEcuVariantFn = nil;

function OpenLibrary(const Path: string; out Reason: string): TBqxHandle;
begin
{$IFDEF FPC}
  Result := LoadLibrary(Path);
  if Result = NoHandle then
    Reason := GetLoadErrorStr;
{$ELSE}
  Result := LoadLibrary(PChar(Path));
  if Result = NoHandle then
    Reason := SysErrorMessage(GetLastError);
{$ENDIF}
end;

function Symbol(const Name: string): Pointer;
begin
{$IFDEF FPC}
  Result := GetProcedureAddress(Handle, AnsiString(Name));
{$ELSE}
  Result := GetProcAddress(Handle, PAnsiChar(AnsiString(Name)));
{$ENDIF}
end;

function BqxLoad(const Path: string; out Error: string): Boolean;
var
  Full, Reason, Missing: string;
begin
  BqxUnload;
  Error := '';
  Full := ExpandFileName(Path);
  Handle := OpenLibrary(Full, Reason);
  if Handle = NoHandle then
  begin
    Error := 'cannot load the module ' + Full + ': ' + Reason;
    Exit(False);
  end;
  @CreateFn := Symbol(BqxCreateName);
  @DestroyFn := Symbol(BqxDestroyName);
  @FindFn := Symbol(BqxFindEcuVariantName);
  Missing := '';
  if not Assigned(CreateFn) then Missing := BqxCreateName
  else if not Assigned(DestroyFn) then Missing := BqxDestroyName
  else if not Assigned(FindFn) then Missing := BqxFindEcuVariantName;
  if Missing <> '' then
  begin
    BqxUnload;
    Error := 'the module ' + Full + ' does not export ' + Missing;
    Exit(False);
  end;
  Result := True;
end;

procedure BqxUnload;
begin
  CreateFn := nil;
  DestroyFn := nil;
  FindFn := nil;
  if Handle <> NoHandle then
  begin
{$IFDEF FPC}
    UnloadLibrary(Handle);
{$ELSE}
    FreeLibrary(Handle);
{$ENDIF}
    Handle := NoHandle;
  end;
end;

function BqxCreate: Integer;
begin
  if Assigned(CreateFn) then Result := CreateFn() else Result := 0;
end;

procedure BqxDestroy;
begin
  if Assigned(DestroyFn) then DestroyFn();
end;

function BqxIdentify(AlgoId: Integer; const Rec: RawByteString; out Id: Integer;
  out Name: RawByteString): Boolean;
var
  Find: TBqxFindEcuVariantFn;
  Buffer: RawByteString;
  Size, Len, Cut, Code: Integer;
begin
  Result := False;
  Id := 0;
  Name := '';
  Find := FindFn;
  if not Assigned(Find) then Exit;
  Size := BqxFirstAnswerSize;
  if Size < 1 then Size := 1;
  repeat
    SetLength(Buffer, Size);
    Len := Size;
    if Find(AlgoId, PAnsiChar(Rec), Length(Rec), PAnsiChar(Buffer), @Len) then
    begin
      Cut := 1;
      while (Cut <= Len) and (Buffer[Cut] <> '|') do Inc(Cut);
      if (Cut < 2) or (Cut > Len) then Exit;
      Val(string(Copy(Buffer, 1, Cut - 1)), Id, Code);
      if Code <> 0 then
      begin
        Id := 0;
        Exit;
      end;
      Name := Copy(Buffer, Cut + 1, Len - Cut);
      Exit(True);
    end;
    { Untouched length: no candidate was chosen. A larger one: the answer
      needs that many bytes, so ask once more with a buffer that size (again
      only if a BqxCreate in between changed the answer). }
    if Len <= Size then Exit;
    Size := Len;
  until False;
end;

end.
