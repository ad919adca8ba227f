import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./frame/App";
import { installGlassBackdrop } from "./ui/glassBackdrop";
import "./index.css";

installGlassBackdrop();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
