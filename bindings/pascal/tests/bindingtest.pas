{ The Pascal unit against the built Linux module with its example
  configuration beside it: bindingtest MODULE_PATH. Prints each failed case
  and exits 1 when any failed. }
program bindingtest;

{$mode delphi}{$H+}

uses
  cthreads, Classes, SysUtils, dynlibs, Brundelquaxite;

type
  TExample = record
    AlgoId: Integer;
    Rec: RawByteString;
    Answer: RawByteString; { '' for no answer }
  end;

const
  { The README's example records, one for each configured ID, and IDs the
    configuration does not set up. }
  Examples: array[0..7] of TExample = (
    (AlgoId: 1; Rec: '1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712'; Answer: '7|ECU_A'),
    (AlgoId: 2; Rec: '1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711'; Answer: ''),
    (AlgoId: 10; Rec: '3|DiagVersion|44|SoftVersion1|0A12|SoftVersion2|B7|2|31|R_FULL|3|DiagVersion|44|' +
      'SoftVersion1|0A12|SoftVersion2|B7|32|R_DIAG|1|DiagVersion|44'; Answer: '31|R_FULL'),
    (AlgoId: 11; Rec: '2|A|1|B|2|2|41|P_A|1|A|1|40|P_AB|2|A|1|B|2'; Answer: '40|P_AB'),
    (AlgoId: 20; Rec: '2|DIAG|0x4021|MB_NUMBER|2129007700|2|50|M_FULL|2|DIAG|0x4021|MB_NUMBER|2129007700|' +
      '51|M_DIAG|1|DIAG|0x4021'; Answer: '50|M_FULL'),
    (AlgoId: 3; Rec: '1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712'; Answer: ''),
    (AlgoId: -1; Rec: '0|1|7|A|0'; Answer: ''),
    (AlgoId: High(Integer); Rec: '0|1|7|A|0'; Answer: ''));

var
  Failures: Integer = 0;

procedure Fail(const What: string);
begin
  WriteLn('FAILED: ', What);
  Inc(Failures);
end;

function SameBytes(const A, B: RawByteString): Boolean;
begin
  Result := (Length(A) = Length(B)) and ((Length(A) = 0) or CompareMem(Pointer(A), Pointer(B), Length(A)));
end;

{ The answer as 'ID|name' bytes, or '' for none. }
function Ask(AlgoId: Integer; const Rec: RawByteString): RawByteString;
var
  Id: Integer;
  Name: RawByteString;
begin
  if BqxIdentify(AlgoId, Rec, Id, Name) then
  begin
    Result := RawByteString(IntToStr(Id)) + '|';
    Result := Result + Name;
  end
  else
    Result := '';
end;

function Show(const Answer: RawByteString): string;
begin
  if Answer = '' then Result := 'no answer' else Result := string(Answer);
end;

procedure CheckExamples;
var
  I: Integer;
  Got: RawByteString;
begin
  for I := Low(Examples) to High(Examples) do
  begin
    Got := Ask(Examples[I].AlgoId, Examples[I].Rec);
    if not SameBytes(Got, Examples[I].Answer) then
      Fail(Format('ID %d %s: %s, expected %s', [Examples[I].AlgoId, string(Examples[I].Rec), Show(Got),
        Show(Examples[I].Answer)]));
  end;
end;

function Bytes(First, Last: Integer): RawByteString;
var
  I: Integer;
begin
  SetLength(Result, Abs(Last - First) + 1);
  for I := 1 to Length(Result) do
    if Last >= First then Result[I] := AnsiChar(First + I - 1) else Result[I] := AnsiChar(First - I + 1);
end;

{ Bytes 128-255 in values and names go through unchanged. }
procedure CheckHighBytes;
var
  Value, Other, Name, Rec: RawByteString;
begin
  Value := Bytes(128, 255);
  Name := Bytes(255, 128);
  Other := Value;
  Other[128] := #$FE;
  Rec := '1|IsoCode|' + Value + '|2|7|' + Name + '|1|IsoCode|' + Other + '|9|' + Value + '|1|IsoCode|' + Value;
  if not SameBytes(Ask(1, Rec), '9|' + Value) then Fail('bytes 128-255 in values: ' + Show(Ask(1, Rec)));
  Rec := '1|IsoCode|' + Value + '|1|7|' + Name + '|1|IsoCode|' + Value;
  if not SameBytes(Ask(1, Rec), '7|' + Name) then Fail('a name of bytes 128-255: ' + Show(Ask(1, Rec)));
end;

{ A first buffer too small for the answer, down to one byte; an answer of
  5 000 bytes past the default first size; an empty record. }
procedure CheckBuffers;
const
  Sizes: array[0..5] of Integer = (1, 2, 6, 7, 8, 256);
  LongSizes: array[0..2] of Integer = (256, 4999, 5000);
var
  I: Integer;
  Name, Got: RawByteString;
begin
  for I := Low(Sizes) to High(Sizes) do
  begin
    BqxFirstAnswerSize := Sizes[I];
    Got := Ask(1, Examples[0].Rec);
    if not SameBytes(Got, '7|ECU_A') then Fail(Format('first buffer %d: %s', [Sizes[I], Show(Got)]));
  end;
  SetLength(Name, 4998);
  for I := 1 to Length(Name) do Name[I] := AnsiChar(Ord('a') + (I - 1) mod 26);
  for I := Low(LongSizes) to High(LongSizes) do
  begin
    BqxFirstAnswerSize := LongSizes[I];
    Got := Ask(11, '1|N|v|2|5|' + Name + '|1|N|v|6|short|0');
    if not SameBytes(Got, '5|' + Name) then
      Fail(Format('5 000-byte answer, first buffer %d: %d bytes', [LongSizes[I], Length(Got)]));
  end;
  BqxFirstAnswerSize := 256;
  if Ask(1, '') <> '' then Fail('an empty record answered');
end;

type
  TAsker = class(TThread)
  private
    FExample: TExample;
  public
    Wrong: string;
    constructor Create(const Example: TExample);
    procedure Execute; override;
  end;

constructor TAsker.Create(const Example: TExample);
begin
  FExample := Example;
  inherited Create(False);
end;

procedure TAsker.Execute;
var
  I: Integer;
  Got: RawByteString;
begin
  for I := 1 to 400 do
  begin
    Got := Ask(FExample.AlgoId, FExample.Rec);
    if not SameBytes(Got, FExample.Answer) then
    begin
      Wrong := Format('thread on ID %d: %s', [FExample.AlgoId, Show(Got)]);
      Exit;
    end;
  end;
end;

{ Threads on different IDs, each asking its own record a fixed number of
  times and comparing every answer. }
procedure CheckThreads;
var
  Threads: array[Low(Examples)..High(Examples)] of TAsker;
  I: Integer;
begin
  for I := Low(Examples) to High(Examples) do Threads[I] := TAsker.Create(Examples[I]);
  for I := Low(Examples) to High(Examples) do
  begin
    Threads[I].WaitFor;
    if Threads[I].Wrong <> '' then Fail(Threads[I].Wrong);
    Threads[I].Free;
  end;
end;

procedure CheckLoading(const Path: string);
var
  Missing, Error, Before: string;
begin
  Missing := ExtractFilePath(Path) + 'no-such-folder/Brundelquaxite.so';
  if BqxLoad(Missing, Error) then Fail('loading ' + Missing + ' succeeded')
  { The path, then the system's reason (in the system's language). }
  else if (Pos('cannot load the module ' + Missing + ': ', Error) <> 1) or
    (Length(Error) <= Length('cannot load the module ' + Missing + ': ')) then
    Fail('missing module: ' + Error);
  if BqxCreate <> 0 then Fail('Create without a module');
  { A relative path counts from the current folder, not the search path. }
  Before := GetCurrentDir;
  SetCurrentDir(ExtractFileDir(Path));
  if not BqxLoad(ExtractFileName(Path), Error) then Fail('relative path: ' + Error)
  else if BqxCreate <> 1 then Fail('Create through a relative path');
  SetCurrentDir(Before);
  BqxUnload;
end;

type
  { A copy of the declarations as hosts often write them: stdcall (the same
    as cdecl on x86-64) and the bool as a 4-byte LongBool, whose upper bytes
    are whatever the module left in the register. }
  TWrongFind = function(AlgoId: Integer; Data: PAnsiChar; Len: Integer; Answer: PAnsiChar;
    AnswerLen: PInteger): LongBool; stdcall;

{ The false answers whose register the module leaves with non-zero upper
  bytes, asked through the unit's declaration (each must read false) and
  through the wrong copy (what it reads is shown). }
procedure CheckDeclarations(const Path: string);
const
  Cases: array[0..2] of string = ('a record of 0 bytes', 'an answer buffer of 0 bytes',
    'a record no candidate matches');
var
  Lib: TLibHandle;
  Right: TBqxFindEcuVariantFn;
  Wrong: TWrongFind;
  Rec: RawByteString;
  Answer: array[0..63] of AnsiChar;
  Len, RecLen, I: Integer;
  Misread: string;
begin
  Lib := LoadLibrary(Path);
  @Right := GetProcedureAddress(Lib, BqxFindEcuVariantName);
  @Wrong := @Right;
  Misread := '';
  for I := Low(Cases) to High(Cases) do
  begin
    Rec := Examples[0].Rec;
    RecLen := Length(Rec);
    Len := SizeOf(Answer);
    case I of
      0: RecLen := 0;
      1: Len := 0;
      2: begin
           Rec := '0|1|7|A|1|B|1';
           RecLen := Length(Rec);
         end;
    end;
    if Right(1, PAnsiChar(Rec), RecLen, @Answer, @Len) then Fail('the unit''s declaration read true for ' + Cases[I]);
    if Wrong(1, PAnsiChar(Rec), RecLen, @Answer, @Len) then Misread := Misread + ' ' + Cases[I] + ';';
  end;
  if Misread <> '' then WriteLn('wrong declaration: a LongBool reads false as true for', Misread)
  else WriteLn('wrong declaration: every false read as false with this build of the module');
  UnloadLibrary(Lib);
end;

var
  Path, Error: string;
begin
  Path := ExpandFileName(ParamStr(1));
  CheckLoading(Path);
  if not BqxLoad(Path, Error) then
  begin
    WriteLn('FAILED: ', Error);
    Halt(1);
  end;
  if BqxCreate <> 1 then Fail('Create did not configure the example');
  CheckExamples;
  CheckHighBytes;
  CheckBuffers;
  CheckThreads;
  CheckDeclarations(Path);
  BqxDestroy;
  if Ask(1, Examples[0].Rec) <> '' then Fail('an answer after Destroy');
  if (BqxCreate <> 1) or not SameBytes(Ask(1, Examples[0].Rec), '7|ECU_A') then Fail('Create after Destroy');
  BqxUnload;
  if Ask(1, Examples[0].Rec) <> '' then Fail('an answer after BqxUnload');
  if Failures = 0 then WriteLn('Pascal unit: all cases passed')
  else
  begin
    WriteLn('Pascal unit: ', Failures, ' failed');
    Halt(1);
  end;
end.
