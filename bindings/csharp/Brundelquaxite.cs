// Brundelquaxite for C# hosts: the module loaded by path, its three functions
// declared as they are exported. Add this one file to a project; it compiles
// as C# 7.2 and newer, on .NET Framework 4.x, Mono and .NET 6 and newer.
//
// The declarations are the point of this file:
// - the exports use the C calling convention (cdecl): a delegate declared
//   StdCall unbalances the stack on 32-bit x86;
// - FindEcuVariant returns a one-byte bool: marshalled as the default 4-byte
//   Win32 BOOL, the upper bytes are whatever the register held, and false
//   can read as true;
// - the record and the answer are bytes (byte[] with their lengths), never
//   string or StringBuilder: a record is sent byte for byte, the answer is
//   read by its length, and a string record goes as Latin-1.
//
// Threads: any thread may call. Lookups with different algorithm IDs run
// side by side; the module takes lookups of one ID one at a time. Dispose
// must not run while another thread is inside a call.
using System;
using System.ComponentModel;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;

namespace Brundelquaxite
{
    /// <summary>One answer of the module: the variant's ID, its name (the
    /// answer's bytes read as Latin-1, one character a byte) and the answer
    /// "ID|name" as the module wrote it.</summary>
    public struct Variant
    {
        public int Id;
        public string Name;
        public byte[] Raw;

        public override string ToString()
        {
            return Module.Latin1(Raw ?? new byte[0]);
        }
    }

    /// <summary>The module loaded from one path. Create, Identify as often as
    /// needed, Destroy; Dispose unloads it.</summary>
    public sealed class Module : IDisposable
    {
        public const string CreateName = "_Create";
        public const string DestroyName = "_Destroy";
        public const string FindEcuVariantName = "_FindEcuVariant";

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate int CreateFn();

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate void DestroyFn();

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        private delegate bool FindEcuVariantFn(int algoId, [In] byte[] data, int len, [In, Out] byte[] output,
                                               ref int outLen);

        private readonly string path;
        private IntPtr handle;
        private readonly CreateFn create;
        private readonly DestroyFn destroy;
        private readonly FindEcuVariantFn find;
        private int answerBufferSize = 256;

        private Module(string path, IntPtr handle)
        {
            this.path = path;
            this.handle = handle;
            try
            {
                create = (CreateFn)Export(CreateName, typeof(CreateFn));
                destroy = (DestroyFn)Export(DestroyName, typeof(DestroyFn));
                find = (FindEcuVariantFn)Export(FindEcuVariantName, typeof(FindEcuVariantFn));
            }
            catch
            {
                NativeLoader.Free(handle);
                this.handle = IntPtr.Zero;
                throw;
            }
        }

        /// <summary>Loads the module from path (made absolute first, so that
        /// no search path is consulted and the module finds its configuration
        /// beside it). A failure is a DllNotFoundException naming the path and
        /// the system's reason; a module without the three exports an
        /// EntryPointNotFoundException.</summary>
        public static Module Load(string path)
        {
            if (path == null) throw new ArgumentNullException("path");
            string full = Path.GetFullPath(path);
            string reason;
            IntPtr handle = NativeLoader.Open(full, out reason);
            if (handle == IntPtr.Zero)
                throw new DllNotFoundException("cannot load the module " + full + ": " + reason);
            return new Module(full, handle);
        }

        /// <summary>The absolute path the module was loaded from.</summary>
        public string FilePath { get { return path; } }

        /// <summary>The answer buffer's first size in bytes (256 unless set);
        /// a longer answer makes it grow to the size the module names.</summary>
        public int AnswerBufferSize
        {
            get { return answerBufferSize; }
            set
            {
                if (value < 1) throw new ArgumentOutOfRangeException("value", "the answer buffer holds at least one byte");
                answerBufferSize = value;
            }
        }

        /// <summary>Reads the configuration beside the module: 1 when at least
        /// one algorithm is configured afterwards, otherwise 0.</summary>
        public int Create()
        {
            CheckOpen();
            return create();
        }

        /// <summary>Deletes every configured algorithm.</summary>
        public void Destroy()
        {
            CheckOpen();
            destroy();
        }

        /// <summary>The variant the host record describes under algorithm
        /// algoId, or null (also for an ID the configuration does not set
        /// up).</summary>
        public Variant? Identify(int algoId, byte[] record)
        {
            if (record == null) throw new ArgumentNullException("record");
            CheckOpen();
            int size = answerBufferSize;
            while (true)
            {
                byte[] answer = new byte[size];
                int length = size;
                if (find(algoId, record, record.Length, answer, ref length))
                    return ToVariant(answer, length);
                if (length == size)
                    return null; // no candidate chosen: the length is untouched
                if (length < size)
                    throw new InvalidOperationException("the module gave false and an answer length of " + length +
                                                        " bytes, which fits the buffer of " + size);
                // The answer needs `length` bytes: ask once more with a buffer
                // that size (again only if a Create in between changed it).
                size = length;
            }
        }

        /// <summary>Identify for a record given as text: each character is
        /// sent as one Latin-1 byte (U+0000 to U+00FF). A character outside
        /// Latin-1 is an ArgumentException: pass bytes for anything else.</summary>
        public Variant? Identify(int algoId, string record)
        {
            if (record == null) throw new ArgumentNullException("record");
            byte[] bytes = new byte[record.Length];
            for (int i = 0; i < record.Length; i++)
            {
                char c = record[i];
                if (c > '\u00FF')
                    throw new ArgumentException(string.Format(CultureInfo.InvariantCulture,
                        "the record holds '{0}' (U+{1:X4}) at index {2}, which is no Latin-1 character: a string " +
                        "record is sent as Latin-1, one byte per character; pass a byte[] for anything else " +
                        "(e.g. Encoding.UTF8.GetBytes(record))", c, (int)c, i), "record");
                bytes[i] = (byte)c;
            }
            return Identify(algoId, bytes);
        }

        /// <summary>Unloads the module. Its algorithms go with it (Destroy
        /// first where another handle keeps the module loaded).</summary>
        public void Dispose()
        {
            if (handle == IntPtr.Zero) return;
            NativeLoader.Free(handle);
            handle = IntPtr.Zero;
        }

        internal static string Latin1(byte[] bytes)
        {
            char[] chars = new char[bytes.Length];
            for (int i = 0; i < bytes.Length; i++) chars[i] = (char)bytes[i];
            return new string(chars);
        }

        private Variant ToVariant(byte[] answer, int length)
        {
            byte[] raw = new byte[length];
            Array.Copy(answer, raw, length);
            int cut = Array.IndexOf(raw, (byte)'|');
            int id;
            if (cut <= 0 || !int.TryParse(Latin1(raw).Substring(0, cut), NumberStyles.AllowLeadingSign,
                                          CultureInfo.InvariantCulture, out id))
                throw new InvalidOperationException("the module answered '" + Latin1(raw) + "', which is not ID|name");
            byte[] name = new byte[length - cut - 1];
            Array.Copy(raw, cut + 1, name, 0, name.Length);
            return new Variant { Id = id, Name = Latin1(name), Raw = raw };
        }

        private Delegate Export(string name, Type type)
        {
            IntPtr address = NativeLoader.Symbol(handle, name);
            if (address == IntPtr.Zero)
                throw new EntryPointNotFoundException("the module " + path + " does not export " + name);
            return Marshal.GetDelegateForFunctionPointer(address, type);
        }

        private void CheckOpen()
        {
            if (handle == IntPtr.Zero) throw new ObjectDisposedException("Module", "the module " + path + " is unloaded");
        }
    }

    // Loading by path: NativeLibrary where the runtime has it (.NET Core 3
    // and newer), otherwise LoadLibraryW on Windows and dlopen elsewhere
    // (from libdl.so.2, which glibc 2.34 and newer keep beside libc.so.6; a
    // C library without it has dlopen in libc itself).
    internal static class NativeLoader
    {
#if NETCOREAPP3_0_OR_GREATER || NETCOREAPP3_0 || NETCOREAPP3_1
        internal static IntPtr Open(string path, out string reason)
        {
            reason = null;
            try
            {
                return NativeLibrary.Load(path);
            }
            catch (DllNotFoundException error)
            {
                reason = error.Message;
            }
            catch (BadImageFormatException error)
            {
                reason = error.Message;
            }
            return IntPtr.Zero;
        }

        internal static IntPtr Symbol(IntPtr handle, string name)
        {
            IntPtr address;
            return NativeLibrary.TryGetExport(handle, name, out address) ? address : IntPtr.Zero;
        }

        internal static void Free(IntPtr handle)
        {
            NativeLibrary.Free(handle);
        }
#else
        private const int RTLD_NOW = 2;

        private static bool Windows
        {
            get { return Environment.OSVersion.Platform == PlatformID.Win32NT; }
        }

        internal static IntPtr Open(string path, out string reason)
        {
            reason = null;
            if (Windows)
            {
                IntPtr module = Kernel32.LoadLibraryW(path);
                if (module == IntPtr.Zero) reason = new Win32Exception(Marshal.GetLastWin32Error()).Message;
                return module;
            }
            // dlerror bound and cleared first: the runtime's own lookup of
            // it would otherwise consume the message of a failed dlopen.
            Dl.Error();
            IntPtr handle = Dl.Open(path, RTLD_NOW);
            if (handle == IntPtr.Zero)
            {
                IntPtr message = Dl.Error();
                reason = message == IntPtr.Zero ? "dlopen failed" : Marshal.PtrToStringAnsi(message);
            }
            return handle;
        }

        internal static IntPtr Symbol(IntPtr handle, string name)
        {
            return Windows ? Kernel32.GetProcAddress(handle, name) : Dl.Symbol(handle, name);
        }

        internal static void Free(IntPtr handle)
        {
            if (Windows) Kernel32.FreeLibrary(handle);
            else Dl.Close(handle);
        }

        private static class Kernel32
        {
            [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
            internal static extern IntPtr LoadLibraryW(string path);

            [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true, BestFitMapping = false)]
            internal static extern IntPtr GetProcAddress(IntPtr module, string name);

            [DllImport("kernel32")]
            [return: MarshalAs(UnmanagedType.Bool)]
            internal static extern bool FreeLibrary(IntPtr module);
        }

        // dlopen and its family from libdl.so.2 and, where that is missing,
        // from the C library.
        private static class Dl
        {
            private static bool inLibc;

            internal static IntPtr Open(string path, int flags)
            {
                if (!inLibc)
                {
                    try { return LibDl.dlopen(path, flags); }
                    catch (DllNotFoundException) { inLibc = true; }
                    catch (EntryPointNotFoundException) { inLibc = true; }
                }
                return LibC.dlopen(path, flags);
            }

            internal static IntPtr Error()
            {
                if (!inLibc)
                {
                    try { return LibDl.dlerror(); }
                    catch (DllNotFoundException) { inLibc = true; }
                    catch (EntryPointNotFoundException) { inLibc = true; }
                }
                return LibC.dlerror();
            }
            internal static IntPtr Symbol(IntPtr handle, string name)
            {
                return inLibc ? LibC.dlsym(handle, name) : LibDl.dlsym(handle, name);
            }
            internal static void Close(IntPtr handle)
            {
                if (inLibc) LibC.dlclose(handle);
                else LibDl.dlclose(handle);
            }
        }

        private static class LibDl
        {
            [DllImport("libdl.so.2")] internal static extern IntPtr dlopen(string path, int flags);
            [DllImport("libdl.so.2")] internal static extern IntPtr dlerror();
            [DllImport("libdl.so.2")] internal static extern IntPtr dlsym(IntPtr handle, string name);
            [DllImport("libdl.so.2")] internal static extern int dlclose(IntPtr handle);
        }

        private static class LibC
        {
            [DllImport("libc")] internal static extern IntPtr dlopen(string path, int flags);
            [DllImport("libc")] internal static extern IntPtr dlerror();
            [DllImport("libc")] internal static extern IntPtr dlsym(IntPtr handle, string name);
            [DllImport("libc")] internal static extern int dlclose(IntPtr handle);
        }
#endif
    }
}
