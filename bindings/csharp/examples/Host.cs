using System;
using Brundelquaxite;

internal static class Host
{
    private static int Main(string[] args)
    {
        string path = args.Length > 0 ? args[0] : "/usr/local/lib/brundelquaxite/Brundelquaxite.so";
        using (Module module = Module.Load(path))
        {
            if (module.Create() != 1)
            {
                Console.Error.WriteLine("no algorithm configured beside " + module.FilePath);
                return 1;
            }
            Variant? answer = module.Identify(1, "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712");
            module.Destroy();
            Console.WriteLine(answer.HasValue ? answer.Value.Id + "|" + answer.Value.Name : "no variant");
            return answer.HasValue ? 0 : 1;
        }
    }
}
