// The C# binding against the built Linux module with its example
// configuration beside it: BindingTest.exe MODULE_PATH. Prints each failed
// case and exits 1 when any failed.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Brundelquaxite;
// (System.Reflection has a Module of its own.)
using Module = Brundelquaxite.Module;

internal static class BindingTest
{
    private static readonly List<string> failures = new List<string>();

    private static void Check(bool ok, string what)
    {
        if (!ok) failures.Add(what);
    }

    private static string Show(Variant? answer)
    {
        return answer.HasValue ? answer.Value.ToString() : "no answer";
    }

    private static byte[] Bytes(params object[] parts)
    {
        var all = new List<byte>();
        foreach (object part in parts)
        {
            if (part is string) foreach (char c in (string)part) all.Add(checked((byte)c));
            else all.AddRange((byte[])part);
        }
        return all.ToArray();
    }

    // The README's example records, one for each configured ID, and IDs the
    // configuration does not set up.
    private static readonly object[][] examples =
    {
        new object[] { 1, "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712", "7|ECU_A" },
        new object[] { 2, "1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711", null },
        new object[] { 10, "3|DiagVersion|44|SoftVersion1|0A12|SoftVersion2|B7|2|31|R_FULL|3|DiagVersion|44|" +
                           "SoftVersion1|0A12|SoftVersion2|B7|32|R_DIAG|1|DiagVersion|44", "31|R_FULL" },
        new object[] { 11, "2|A|1|B|2|2|41|P_A|1|A|1|40|P_AB|2|A|1|B|2", "40|P_AB" },
        new object[] { 20, "2|DIAG|0x4021|MB_NUMBER|2129007700|2|50|M_FULL|2|DIAG|0x4021|MB_NUMBER|2129007700|" +
                           "51|M_DIAG|1|DIAG|0x4021", "50|M_FULL" },
        new object[] { 3, "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712", null },
        new object[] { -1, "0|1|7|A|0", null },
        new object[] { int.MaxValue, "0|1|7|A|0", null },
    };

    private static void Examples(Module module)
    {
        foreach (object[] row in examples)
        {
            int id = (int)row[0];
            string record = (string)row[1], expected = (string)row[2];
            string got = Show(module.Identify(id, record));
            Check(got == (expected ?? "no answer"), "ID " + id + " " + record + ": " + got + ", expected " +
                  (expected ?? "no answer"));
            got = Show(module.Identify(id, Encoding.ASCII.GetBytes(record)));
            Check(got == (expected ?? "no answer"), "ID " + id + " as bytes: " + got);
        }
        Variant? first = module.Identify(1, (string)examples[0][1]);
        Check(first.HasValue && first.Value.Id == 7 && first.Value.Name == "ECU_A" && first.Value.Raw.Length == 7,
              "Variant fields of " + Show(first));
    }

    // Bytes 128-255 in values and names go through unchanged, by the byte[]
    // overload and by the string one (as Latin-1).
    private static void HighBytes(Module module)
    {
        var value = new byte[128];
        var name = new byte[128];
        for (int i = 0; i < 128; i++)
        {
            value[i] = (byte)(128 + i);
            name[i] = (byte)(255 - i);
        }
        byte[] other = (byte[])value.Clone();
        other[127] = 0xFE;
        byte[] record = Bytes("1|IsoCode|", value, "|2|7|", name, "|1|IsoCode|", other, "|9|", value, "|1|IsoCode|",
                              value);
        Variant? answer = module.Identify(1, record);
        Check(answer.HasValue && answer.Value.Id == 9 && BytesEqual(answer.Value.Raw, Bytes("9|", value)),
              "bytes 128-255: " + Show(answer));
        string text = Encoding.GetEncoding(28591).GetString(record);
        Check(Show(module.Identify(1, text)) == Show(answer), "bytes 128-255 as Latin-1 text: " +
              Show(module.Identify(1, text)));
        record = Bytes("1|IsoCode|", value, "|1|", "7|", name, "|1|IsoCode|", value);
        answer = module.Identify(1, record);
        Check(answer.HasValue && answer.Value.Name == Encoding.GetEncoding(28591).GetString(name) &&
              BytesEqual(answer.Value.Raw, Bytes("7|", name)), "a name of bytes 128-255: " + Show(answer));

        try
        {
            module.Identify(1, "1|IsoCode|4711\u20AC|1|7|A|0");
            failures.Add("a character outside Latin-1 was sent");
        }
        catch (ArgumentException error)
        {
            Check(error.Message.Contains("U+20AC") && error.Message.Contains("byte[]") &&
                  error.Message.Contains("Latin-1"), "outside Latin-1: " + error.Message);
        }
    }

    private static bool BytesEqual(byte[] a, byte[] b)
    {
        if (a.Length != b.Length) return false;
        for (int i = 0; i < a.Length; i++)
            if (a[i] != b[i]) return false;
        return true;
    }

    // A first buffer too small for the answer, down to one byte; an answer of
    // 5 000 bytes past the default first size.
    private static void Buffers(Module module)
    {
        string record = (string)examples[0][1];
        foreach (int size in new[] { 1, 2, 6, 7, 8, 256 })
        {
            module.AnswerBufferSize = size;
            Check(Show(module.Identify(1, record)) == "7|ECU_A",
                  "first buffer " + size + ": " + Show(module.Identify(1, record)));
        }
        module.AnswerBufferSize = 256;
        var name = new StringBuilder();
        for (int i = 0; name.Length < 4998; i++) name.Append((char)('a' + i % 26));
        string expected = "5|" + name;
        string longRecord = "1|N|v|2|5|" + name + "|1|N|v|6|short|0";
        foreach (int size in new[] { 256, 4999, 5000 })
        {
            module.AnswerBufferSize = size;
            Variant? answer = module.Identify(11, longRecord);
            Check(answer.HasValue && answer.Value.Raw.Length == 5000 && answer.Value.ToString() == expected,
                  "5 000-byte answer, first buffer " + size + ": " +
                  (answer.HasValue ? answer.Value.Raw.Length + " bytes" : "no answer"));
        }
        module.AnswerBufferSize = 256;
        Check(module.Identify(1, new byte[0]) == null, "an empty record answered");
    }

    // Threads on different IDs, each asking its own record a fixed number of
    // times and comparing every answer.
    private static void Threads(Module module)
    {
        var threads = new List<Thread>();
        var wrong = new List<string>();
        foreach (object[] row in examples)
        {
            object[] r = row;
            var thread = new Thread(() =>
            {
                for (int i = 0; i < 400; i++)
                {
                    string got = Show(module.Identify((int)r[0], (string)r[1]));
                    if (got != ((string)r[2] ?? "no answer"))
                    {
                        lock (wrong) wrong.Add("thread on ID " + r[0] + ": " + got);
                        return;
                    }
                }
            });
            threads.Add(thread);
            thread.Start();
        }
        foreach (Thread thread in threads) thread.Join();
        failures.AddRange(wrong);
    }

    private static void Loading(string path)
    {
        string missing = Path.Combine(Path.GetDirectoryName(path), "no-such-folder", "Brundelquaxite.so");
        try
        {
            Module.Load(missing).Dispose();
            failures.Add("loading " + missing + " succeeded");
        }
        catch (DllNotFoundException error)
        {
            // The path, then the system's reason (in the system's language).
            string prefix = "cannot load the module " + missing + ": ";
            Check(error.Message.StartsWith(prefix, StringComparison.Ordinal) && error.Message.Length > prefix.Length,
                  "missing module: " + error.Message);
        }
        // A relative path counts from the current folder, not the search path.
        string before = Environment.CurrentDirectory;
        Environment.CurrentDirectory = Path.GetDirectoryName(path);
        try
        {
            using (Module relative = Module.Load(Path.GetFileName(path)))
            {
                Check(relative.FilePath == path, "relative path loaded as " + relative.FilePath);
                Check(relative.Create() == 1, "Create through a relative path");
            }
        }
        finally
        {
            Environment.CurrentDirectory = before;
        }
    }

    // A copy of the declarations as hosts often write them, StdCall and the
    // bool as a 4-byte Win32 BOOL. On x86-64 the calling convention is the
    // same; the BOOL is read here as the int it is (.NET Framework and .NET
    // take any non-zero int as true; Mono looks at the low byte only).
    [UnmanagedFunctionPointer(CallingConvention.StdCall)]
    private delegate int WrongFind(int algoId, byte[] data, int len, byte[] output, ref int outLen);

    [DllImport("libdl.so.2")] private static extern IntPtr dlopen(string path, int flags);
    [DllImport("libdl.so.2")] private static extern IntPtr dlsym(IntPtr handle, string name);
    [DllImport("libdl.so.2")] private static extern int dlclose(IntPtr handle);

    private static void WrongDeclaration(string path, Module module)
    {
        IntPtr handle = dlopen(path, 2);
        var wrong = (WrongFind)Marshal.GetDelegateForFunctionPointer(dlsym(handle, "_FindEcuVariant"),
                                                                    typeof(WrongFind));
        byte[] record = Encoding.ASCII.GetBytes((string)examples[0][1]);
        var cases = new[]
        {
            new { What = "a record of 0 bytes", Record = record, Length = 0, Size = 64 },
            new { What = "an answer buffer of 0 bytes", Record = record, Length = record.Length, Size = 0 },
            new { What = "a record no candidate matches", Record = Encoding.ASCII.GetBytes("0|1|7|A|1|B|1"),
                  Length = 13, Size = 64 },
        };
        var misread = new List<string>();
        foreach (var c in cases)
        {
            int length = c.Size;
            int got = wrong(1, c.Record, c.Length, new byte[Math.Max(1, c.Size)], ref length);
            if (got != 0) misread.Add(c.What + string.Format(" (0x{0:x8})", got));
        }
        Console.WriteLine(misread.Count > 0
            ? "wrong declaration: a 4-byte BOOL reads false as true for " + string.Join(", ", misread.ToArray())
            : "wrong declaration: every false read as 0 with this build of the module");
        dlclose(handle);
    }

    // The binding's own declarations, read back: on x86-64 under Mono a
    // StdCall delegate calls the same way and a 4-byte BOOL result is read
    // by its low byte, so neither mistake shows in an answer here.
    private static void Declarations()
    {
        foreach (string name in new[] { "CreateFn", "DestroyFn", "FindEcuVariantFn" })
        {
            Type type = typeof(Module).GetNestedType(name, BindingFlags.NonPublic);
            if (type == null)
            {
                failures.Add("the binding declares no delegate " + name);
                continue;
            }
            var convention = (UnmanagedFunctionPointerAttribute)Attribute.GetCustomAttribute(
                type, typeof(UnmanagedFunctionPointerAttribute));
            Check(convention != null && convention.CallingConvention == CallingConvention.Cdecl,
                  name + " is not declared Cdecl");
            if (name != "FindEcuVariantFn") continue;
            MethodInfo invoke = type.GetMethod("Invoke");
            var result = (MarshalAsAttribute)Attribute.GetCustomAttribute(invoke.ReturnParameter,
                                                                          typeof(MarshalAsAttribute));
            Check(invoke.ReturnType == typeof(bool) && result != null && result.Value == UnmanagedType.I1,
                  name + " does not return a one-byte bool");
            var parameters = new List<string>();
            foreach (ParameterInfo parameter in invoke.GetParameters()) parameters.Add(parameter.ParameterType.Name);
            Check(string.Join(",", parameters.ToArray()) == "Int32,Byte[],Int32,Byte[],Int32&",
                  name + " takes " + string.Join(",", parameters.ToArray()));
        }
    }

    private static int Main(string[] args)
    {
        string path = Path.GetFullPath(args[0]);
        Declarations();
        Loading(path);
        Module module = Module.Load(path);
        Check(module.Create() == 1, "Create did not configure the example");
        Examples(module);
        HighBytes(module);
        Buffers(module);
        Threads(module);
        WrongDeclaration(path, module);
        module.Destroy();
        Check(module.Identify(1, (string)examples[0][1]) == null, "an answer after Destroy");
        Check(module.Create() == 1 && Show(module.Identify(1, (string)examples[0][1])) == "7|ECU_A",
              "Create after Destroy");
        module.Dispose();
        try
        {
            module.Identify(1, (string)examples[0][1]);
            failures.Add("Identify after Dispose");
        }
        catch (ObjectDisposedException)
        {
        }
        foreach (string failure in failures) Console.WriteLine("FAILED: " + failure);
        Console.WriteLine(failures.Count == 0 ? "C# binding: all cases passed" : "C# binding: " + failures.Count +
                          " failed");
        return failures.Count == 0 ? 0 : 1;
    }
}
