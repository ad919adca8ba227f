// A stand-in page for the desktop program's own tests and for builds without
// the web interface: it shows the product name and the version the shell
// reports, which exercises the bridge on every start.
const root = document.getElementById("root");
const heading = document.createElement("h1");
heading.textContent = "Orvane Quellin";
const version = document.createElement("p");
version.id = "version";
root.append(heading, version);
window.quellinShell
  .invoke("plugin:app|version", {})
  .then((v) => { version.textContent = "Version " + v; })
  .catch((e) => { version.textContent = "No version: " + e; });
