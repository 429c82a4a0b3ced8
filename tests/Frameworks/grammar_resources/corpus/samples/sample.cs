using System;
using System.Collections.Generic;
using System.Linq;

namespace Samples.Text
{
    /// <summary>A documented record.</summary>
    public record Person(string Name, int Age);

    [Serializable]
    internal sealed class Program : IDisposable
    {
        private readonly Dictionary<string, List<int>> _map = new();
        public event EventHandler? Changed;

        public static async Task<int> Main(string[] args)
        {
            var people = new List<Person> { new("Ann", 31), new("Bob", 27) };
            var names = from p in people where p.Age > 30 select p.Name;
            string interpolated = $"Count: {people.Count,5:D} {{braces}}";
            string verbatim = @"C:\path\""quoted""";
            char c = '\n';
            #region Helpers
            #if DEBUG
            Console.WriteLine(interpolated + verbatim + c);
            #endif
            #endregion
            switch (args.Length) { case 0: return 1; default: break; }
            await Task.Delay(10).ConfigureAwait(false);
            return people.Count(p => p is { Age: > 20 }) switch { > 1 => 0, _ => 2 };
        }

        public void Dispose() => Changed?.Invoke(this, EventArgs.Empty);
    }
}
